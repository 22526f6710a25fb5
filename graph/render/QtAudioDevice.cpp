/*
 * Plays a renderer's PCM through QAudioSink on one output, which pulls bytes from the AudioFeed
 * through FeedReader. Open builds the reader, the sink and a 50 ms poll timer that is not yet
 * running. Start, Pause, Stop and Flush drive the sink's state. Check runs on every sink state
 * change and every timer tick: it switches to a NullAudioDevice when the sink reports a real
 * error, and it tells the feed when its end has been played out. While fallback_ is set, Start,
 * Pause, Stop and Flush return at once.
 */
#include "graph/render/QtAudioDevice.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace reel {

namespace {

// The sink's view of the renderer's ring: reads never block.
class FeedReader final : public QIODevice {
public:
    explicit FeedReader(AudioFeed* feed) : feed_(feed) {}
    bool isSequential() const override { return true; }

protected:
    // Returns whatever count Read gives, which may be less than max or zero when the ring is
    // empty, so the sink never waits on the renderer.
    qint64 readData(char* data, qint64 max) override {
        if (max <= 0) return 0;
        return static_cast<qint64>(feed_->Read(reinterpret_cast<uint8_t*>(data),
                                               static_cast<size_t>(max)));
    }
    // The device is opened read-only, and any write is refused with -1.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioFeed* feed_;
};

class QtAudioDevice final : public QObject, public AudioDevice {
public:
    explicit QtAudioDevice(const QAudioDevice& output) : output_(output) {}
    ~QtAudioDevice() override { Close(); }

    Flow Open(const MediaType& format, AudioFeed* feed) override {
        // Closing first lets Open be called again on a live device without leaking the previous
        // sink or timer.
        Close();
        feed_ = feed;
        // format_ and feed_ are stored before the support check because FallBack opens the null
        // device with them.
        format_ = format;
        QAudioFormat wanted;
        wanted.setSampleRate(format.sampleRate);
        wanted.setChannelCount(format.channels);
        // Only 8 and 32 bits get their own sample format; every other depth, 24 included, is asked
        // for as Int16.
        wanted.setSampleFormat(format.bitsPerSample == 8    ? QAudioFormat::UInt8
                               : format.bitsPerSample == 32 ? QAudioFormat::Int32
                                                            : QAudioFormat::Int16);
        if (!output_.isFormatSupported(wanted)) return FallBack();
        reader_ = std::make_unique<FeedReader>(feed);
        reader_->open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(output_, wanted);
        QObject::connect(sink_.get(), &QAudioSink::stateChanged, this, [this] { Check(); });
        // The timer is only started by Start, so nothing is polled between Open and Start.
        poll_ = std::make_unique<QTimer>();
        poll_->setInterval(50);
        QObject::connect(poll_.get(), &QTimer::timeout, this, [this] { Check(); });
        return Flow::Ok;
    }

    void Start() override {
        if (fallback_ || !sink_) return;
        // Resuming from SuspendedState keeps the sink's buffered audio, while starting from
        // StoppedState begins pulling from the reader afresh.
        if (sink_->state() == QAudio::SuspendedState) {
            sink_->resume();
        } else if (sink_->state() == QAudio::StoppedState) {
            sink_->start(reader_.get());
        }
        poll_->start();
        Check();
    }

    void Pause() override {
        if (fallback_ || !sink_) return;
        if (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState) {
            sink_->suspend();
        }
        poll_->stop();
    }

    void Stop() override {
        if (fallback_ || !sink_) return;
        sink_->stop();
        poll_->stop();
    }

    void Flush() override {
        if (fallback_) return;
        if (QThread::currentThread() != thread()) {
            // The queued call is dropped if the device goes first.
            QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
            return;
        }
        // Stopping and restarting the sink discards the audio it has buffered. A sink that was
        // suspended is suspended again so that a paused player stays paused.
        if (!sink_ || sink_->state() == QAudio::StoppedState) return;
        const bool suspended = sink_->state() == QAudio::SuspendedState;
        sink_->stop();
        sink_->start(reader_.get());
        if (suspended) sink_->suspend();
    }

    void Close() override {
        if (fallback_) {
            fallback_->Close();
            fallback_.reset();
        }
        poll_.reset();
        // The sink is stopped and destroyed before the reader because the sink reads from it.
        if (sink_) sink_->stop();
        sink_.reset();
        reader_.reset();
        feed_ = nullptr;
    }

    const char* Name() const override { return fallback_ ? "null" : "qt"; }

private:
    Flow FallBack() {
        // Only the Qt objects are dropped; format_ and feed_ stay so the null device gets the same
        // stream.
        poll_.reset();
        sink_.reset();
        reader_.reset();
        fallback_ = std::make_unique<NullAudioDevice>();
        return fallback_->Open(format_, feed_);
    }

    void Check() {
        if (!sink_ || !feed_) return;
        // UnderrunError means only that the feed ran dry for a moment, so it does not trigger the
        // switch.
        if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
            // The sink cannot play: keep time with the null device instead.
            (void)FallBack();
            return;
        }
        const bool drained =
            sink_->state() == QAudio::IdleState || sink_->bytesFree() >= sink_->bufferSize();
        if (drained && feed_->AtEnd()) feed_->PlayedOut();
    }

    QAudioDevice output_;
    MediaType format_;
    AudioFeed* feed_ = nullptr;
    std::unique_ptr<FeedReader> reader_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QTimer> poll_;
    std::unique_ptr<NullAudioDevice> fallback_;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateQtAudioDevice() {
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    // With no default output there is no sink to try, so the null device is returned directly.
    if (output.isNull()) return std::make_unique<NullAudioDevice>();
    return std::make_unique<QtAudioDevice>(output);
}

void InstallQtAudioOutput() { SetDefaultAudioDeviceFactory(&CreateQtAudioDevice); }

}  // namespace reel
