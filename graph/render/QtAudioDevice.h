// The audio device that plays through QAudioSink, and the factory that
// picks it (or the null device when the system has no audio output).
//
// The device lives on the thread that made it (the UI thread: renderers are
// made by FilterGraph::Render there) and needs that thread's event loop. The
// sink pulls PCM from the renderer's feed as its hardware needs it; a timer
// notices when the end of the stream has been heard. When the format cannot
// be played, or the sink fails, the device falls back to a NullAudioDevice
// so that playback still keeps time.
#pragma once

#include <QAudioDevice>
#include <memory>

#include "graph/core/AudioRenderer.h"

namespace reel {

// A device for one renderer: QAudioSink on the default output, or the null
// device when QMediaDevices has no output.
std::unique_ptr<AudioDevice> CreateQtAudioDevice();

// Makes CreateQtAudioDevice the process-wide default for new audio
// renderers (SetDefaultAudioDeviceFactory). Call once at start-up.
void InstallQtAudioOutput();

}  // namespace reel
