#include "graph/filters/ConversionSinkFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace reel {
namespace {

constexpr int32_t kMinPictureSide = 20;

std::atomic<uint64_t> gPreviewCounter{0};

// Middle of output frame slot `frame` in 100-ns units.
RefTime SlotMiddle(int64_t frame, AVRational timeBase) {
    return av_rescale(2 * frame + 1, int64_t(timeBase.num) * kUnitsPerSecond,
                      2 * int64_t(timeBase.den));
}

}  // namespace

// ---- Input pins ------------------------------------------------------------

SinkInputPin::SinkInputPin(ConversionSinkFilter* filter, std::string name, bool video)
    : BaseInputPin(filter, std::move(name)), conv_(filter), video_(video) {}

HRESULT SinkInputPin::CheckMediaType(const MediaType&) { return S_OK; }

HRESULT SinkInputPin::Receive(const SampleRef& sample) {
    if (!sample) return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return video_ ? conv_->ReceiveVideo(*sample) : conv_->ReceiveAudio(*sample);
}

HRESULT SinkInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    conv_->EndOfInput(video_);
    return S_OK;
}

// ---- Preview pin -----------------------------------------------------------

PreviewOutputPin::PreviewOutputPin(ConversionSinkFilter* filter) : BaseOutputPin(filter, "Video Pre") {}

PreviewOutputPin::~PreviewOutputPin() { queue_.reset(); }

void PreviewOutputPin::SetPicture(int width, int height) {
    std::lock_guard lock(FilterLock());
    type_ = MediaType::Yv12(width, height);
}

MediaType PreviewOutputPin::Type() const {
    std::lock_guard lock(FilterLock());
    return type_;
}

HRESULT PreviewOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!mt) return E_POINTER;
    *mt = Type();
    if (mt->width <= 0 || mt->height == 0) return VFW_S_NO_MORE_ITEMS;
    return S_OK;
}

HRESULT PreviewOutputPin::CheckMediaType(const MediaType& mt) {
    if (!mt.IsVideo() || !mt.fixedSizeSamples) return E_INVALIDARG;
    // The hook writes YV12 only.
    if (mt.subtype != SubType::YV12 || !mt.hasFormat) return S_FALSE;
    const int32_t rowBytes = mt.stride > 0 ? mt.stride : mt.width;
    if (rowBytes < kMinPictureSide || mt.AbsHeight() < kMinPictureSide) return E_INVALIDARG;
    std::lock_guard lock(FilterLock());
    if (mt.AbsHeight() != type_.AbsHeight() || rowBytes < type_.width) return S_FALSE;
    type_.stride = rowBytes;
    type_.sampleSize = Yv12ImageSize(rowBytes, type_.height);
    return S_OK;
}

HRESULT PreviewOutputPin::DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) {
    const uint32_t size = Type().sampleSize;
    if (size == 0) return E_FAIL;
    request->count = kBuffers;
    request->size = int32_t(size);
    request->align = std::max(1, request->align);
    AllocatorProperties actual;
    const HRESULT hr = allocator->SetProperties(*request, &actual);
    if (Failed(hr)) return hr;
    return actual.count >= kBuffers && actual.size >= int32_t(size) ? S_OK : E_FAIL;
}

HRESULT PreviewOutputPin::Active() {
    const HRESULT hr = BaseOutputPin::Active();
    if (Failed(hr) || !IsConnected()) return hr;
    try {
        queue_ = std::make_unique<OutputQueue>(this, kQueueLength, "preview-queue");
    } catch (const std::bad_alloc&) {
        BaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    } catch (const std::system_error&) {
        BaseOutputPin::Inactive();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT PreviewOutputPin::Inactive() {
    queue_.reset();
    return BaseOutputPin::Inactive();
}

bool PreviewOutputPin::Offer(const PreviewPicture& picture) {
    if (!queue_) return false;
    SampleRef sample;
    if (Failed(GetDeliveryBuffer(&sample, SampleAllocator::kNoWait))) return false;
    // Rows as the renderer reads YV12: luma at T, then V and U with rows of
    // T / 2 bytes, each H / 2 rows.
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    const int32_t t = type_.stride;
    if (w <= 0 || h <= 0 || t < w || type_.AbsHeight() != h) return false;
    const int64_t chromaStride = t / 2;
    const int64_t chromaRows = h / 2;
    const int64_t needed = int64_t(t) * h + 2 * chromaStride * chromaRows;
    if (sample->Size() < needed) return false;
    uint8_t* y = sample->Pointer();
    uint8_t* v = y + int64_t(t) * h;
    uint8_t* u = v + chromaStride * chromaRows;
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(y + int64_t(r) * t, picture.planes[0] + int64_t(r) * picture.strides[0],
                    size_t(w));
    const size_t chromaBytes = size_t(std::min<int64_t>(chromaStride, (w + 1) / 2));
    for (int64_t r = 0; r < chromaRows; ++r) {
        std::memcpy(v + r * chromaStride, picture.planes[2] + r * picture.strides[2], chromaBytes);
        std::memcpy(u + r * chromaStride, picture.planes[1] + r * picture.strides[1], chromaBytes);
    }
    sample->SetActualDataLength(int32_t(needed));
    return queue_->Receive(sample) == S_OK;
}

// ---- Filter ----------------------------------------------------------------

uint64_t ConversionSinkFilter::PreviewCounter() { return gPreviewCounter.load(); }

std::shared_ptr<ConversionSinkFilter> ConversionSinkFilter::Create(HRESULT* result) {
    try {
        auto filter = std::make_shared<ConversionSinkFilter>();
        if (result) *result = S_OK;
        return filter;
    } catch (const std::bad_alloc&) {
        if (result) *result = E_OUTOFMEMORY;
        return nullptr;
    }
}

ConversionSinkFilter::ConversionSinkFilter()
    : audioIn_(this),
      videoIn_(this),
      preview_(this),
      audioSeeking_(&audioIn_),
      videoSeeking_(&videoIn_) {
    writer_.SetPreviewHook([this](const PreviewPicture& picture) { OnPicture(picture); });
}

ConversionSinkFilter::~ConversionSinkFilter() {
    std::lock_guard lock(FilterLock());
    writer_.CloseOutput();
}

Pin* ConversionSinkFilter::GetPin(int n) {
    switch (n) {
    case 0: return &audioIn_;
    case 1: return &videoIn_;
    case 2: return &preview_;
    default: return nullptr;
    }
}

bool ConversionSinkFilter::PrepareOutput(const PlayItem& item, RefTime length) {
    std::lock_guard lock(FilterLock());
    if (State() != FilterState::Stopped) return false;
    preview_.SetPicture(item.settings.outWidth, item.settings.outHeight);
    settings_ = item.settings;
    length_ = std::max<RefTime>(0, length);
    audioLimit_ = -1;
    const int64_t frameBytes = int64_t(std::max(0, settings_.channels)) * 2;
    if (length_ > 0 && settings_.sampleRate > 0 && frameBytes > 0)
        audioLimit_ = av_rescale(length_, settings_.sampleRate, kUnitsPerSecond) * frameBytes;
    writeFailed_ = false;
    picturesReceived_ = 0;
    framesWritten_ = 0;
    audioBytes_ = 0;
    return writer_.OpenOutput(item.outputPath, item.settings, &item.info);
}

bool ConversionSinkFilter::CloseOutput() {
    std::lock_guard lock(FilterLock());
    return writer_.CloseOutput() && !writeFailed_;
}

bool ConversionSinkFilter::HasVideoOutput() {
    std::lock_guard lock(FilterLock());
    return writer_.hasVideo();
}

bool ConversionSinkFilter::HasAudioOutput() {
    std::lock_guard lock(FilterLock());
    return writer_.hasAudio();
}

std::string ConversionSinkFilter::LastError() {
    std::lock_guard lock(FilterLock());
    return writer_.LastError();
}

HRESULT ConversionSinkFilter::Pause() {
    std::lock_guard lock(FilterLock());
    if (State() == FilterState::Stopped) completed_ = false;
    return BaseFilter::Pause();
}

MediaSeeking* ConversionSinkFilter::GetSeeking() {
    if (!audioIn_.IsConnected() && videoIn_.IsConnected()) return &videoSeeking_;
    return &audioSeeking_;
}

HRESULT ConversionSinkFilter::ReceiveAudio(const MediaSample& sample) {
    std::lock_guard lock(FilterLock());
    if (!writer_.hasAudio() || writeFailed_) return S_OK;
    int64_t bytes = sample.ActualDataLength();
    if (audioLimit_ >= 0) bytes = std::min(bytes, audioLimit_ - audioBytes_.load());
    if (bytes <= 0) return S_OK;
    audioBytes_ += bytes;
    if (writer_.WriteAudioBlock(sample.Pointer(), size_t(bytes)) != 0) WriteFailure();
    return S_OK;
}

HRESULT ConversionSinkFilter::ReceiveVideo(const MediaSample& sample) {
    std::lock_guard lock(FilterLock());
    if (!writer_.hasVideo() || writeFailed_) return S_OK;
    if (size_t(sample.ActualDataLength()) < Yv12PictureBytes(settings_.outWidth, settings_.outHeight))
        return E_INVALIDARG;
    ++picturesReceived_;
    const AVRational timeBase = writer_.videoEncoder()->time_base;
    const bool timed = sample.HasTime() && sample.Stop() != kNoTime;
    const RefTime end = !timed ? 0 : length_ > 0 ? std::min(sample.Stop(), length_) : sample.Stop();
    // Written once for every frame slot whose middle lies before its end.
    do {
        if (timed && end <= SlotMiddle(writer_.videoFramesWritten(), timeBase)) break;
        if (writer_.WriteVideoFrame(sample.Pointer()) != 0) {
            WriteFailure();
            break;
        }
        ++framesWritten_;
    } while (timed);
    return S_OK;
}

void ConversionSinkFilter::EndOfInput(bool video) {
    std::lock_guard lock(FilterLock());
    // Sound decides the end; without sound, the pictures do.
    const bool sound = audioIn_.IsConnected() && writer_.hasAudio();
    if ((video && sound) || completed_) return;
    completed_ = true;
    NotifyEvent(kEventComplete, S_OK, reinterpret_cast<intptr_t>(this));
}

void ConversionSinkFilter::WriteFailure() {
    if (writeFailed_.exchange(true)) return;
    NotifyEvent(kEventErrorAbort, E_FAIL, 0);
}

void ConversionSinkFilter::OnPicture(const PreviewPicture& picture) {
    if (!previewOn_) return;
    if (gPreviewCounter.fetch_add(1) % 5 != 0) return;
    if (preview_.IsConnected()) preview_.Offer(picture);
}

}  // namespace reel
