// Connecting pins: type negotiation (with the row-stride proposal), buffer
// decisions, refusals, disconnection and rendering into renderers.
#include <gtest/gtest.h>

#include "TestFilters.h"

namespace reel::test {
namespace {

struct Built {
    FilterGraph graph;
    std::shared_ptr<TestSource> source = std::make_shared<TestSource>();
};

TEST(Negotiation, RowStrideProposalIsTakenOnlyWhenTheSourceAcceptsIt) {
    struct Case {
        const char* what;
        int32_t proposeStride;
        int32_t proposeHeight;
        int32_t expectedStride;
    };
    // The source is 720x576. Only a proposal with the same height and a stride of at least 720
    // passes `TestSourcePin::CheckMediaType`. When a proposal is refused, the connection still
    // succeeds at the source's own stride of 720.
    const Case cases[] = {
        {"no proposal", 0, 0, 720},
        {"wider rows", 1024, 0, 1024},
        {"other height refused", 1024, 480, 720},
        {"narrower rows refused", 704, 0, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        TestSourcePin* pin = b.source->AddVideoPin("Video", 720, 576);
        CountingSink::Options options;
        options.proposeStride = c.proposeStride;
        options.proposeHeight = c.proposeHeight;
        auto sink = std::make_shared<CountingSink>(options);
        ASSERT_EQ(b.graph.AddFilter(b.source, "Player"), Flow::Ok);
        ASSERT_EQ(b.graph.AddFilter(sink, "Sink"), Flow::Ok);
        ASSERT_EQ(b.graph.ConnectDirect(pin, sink->InputPin()), Flow::Ok);

        MediaType onOutput, onInput;
        ASSERT_EQ(pin->ConnectionMediaType(&onOutput), Flow::Ok);
        ASSERT_EQ(sink->InputPin()->ConnectionMediaType(&onInput), Flow::Ok);
        // Both ends must report the same negotiated type.
        EXPECT_EQ(onOutput, onInput);
        EXPECT_EQ(onOutput.stride, c.expectedStride);
        EXPECT_EQ(onOutput.width, 720);
        EXPECT_EQ(onOutput.height, 576);
        // Accepting the proposal rewrote the source pin's own type, not just the connection's.
        EXPECT_EQ(pin->Type().stride, c.expectedStride);
        EXPECT_EQ(sink->Connected(), onInput);

        // The output decided the buffers on the input's allocator.
        auto allocator = pin->Allocator();
        ASSERT_TRUE(allocator);
        // Both pins must share one allocator: the output set its properties through
        // `DecideBufferSize`.
        EXPECT_EQ(allocator, sink->InputPin()->Allocator());
        AllocatorProperties props;
        (void)allocator->GetProperties(&props);
        // The count is the buffer count that `AddVideoPin` passes when none is given, which this
        // test expects to be 2.
        EXPECT_EQ(props.count, 2);
        // `DecideBufferSize` asks for the type's `sampleSize`, and `CheckMediaType` recomputed it
        // as `Yv12ImageSize` at the accepted stride.
        EXPECT_GE(props.size, static_cast<int32_t>(Yv12ImageSize(c.expectedStride, 576)));

        // Pictures are then written at the negotiated stride.
        ASSERT_EQ(b.graph.Run(), Flow::Ok);
        TestSourcePin::Production one;
        one.count = 1;
        one.timed = false;
        pin->Start(one);
        pin->Join();
        ASSERT_EQ(sink->Count(), 1);
        // `Fill` writes `stride` times 576 bytes of luma, plus two chroma planes of `stride`/2
        // times 288. For a stride of 1024 that is 589824 + 294912 = 884736 bytes, which equals
        // 1024*576*3/2.
        EXPECT_EQ(sink->Records()[0].length, c.expectedStride * 576 * 3 / 2);
        (void)b.graph.Stop();
    }
}

TEST(Negotiation, RefusalsLeaveBothPinsFree) {
    Built b;
    TestSourcePin* audio = b.source->AddAudioPin("Audio", 44100, 2);
    TestSourcePin* video = b.source->AddVideoPin("Video", 64, 48);
    // With -1 as the buffer count, this connection is expected to fail without leaving either pin
    // connected.
    TestSourcePin* broken = b.source->AddVideoPin("Broken", 64, 48, -1);  // no buffers
    CountingSink::Options videoOnly;
    videoOnly.accept = MajorType::Video;
    auto sink = std::make_shared<CountingSink>(videoOnly);
    auto other = std::make_shared<CountingSink>();
    (void)b.graph.AddFilter(b.source, "Player");
    (void)b.graph.AddFilter(sink, "Sink");
    (void)b.graph.AddFilter(other, "Other");

    // This sink accepts only video, so the audio pin is refused.
    EXPECT_EQ(b.graph.ConnectDirect(audio, sink->InputPin()), Flow::Refused);
    // Giving the input pin first is refused here as well.
    EXPECT_EQ(b.graph.ConnectDirect(sink->InputPin(), audio), Flow::Refused);
    EXPECT_NE(b.graph.ConnectDirect(broken, sink->InputPin()), Flow::Ok);
    EXPECT_FALSE(audio->IsConnected());
    EXPECT_FALSE(broken->IsConnected());
    EXPECT_FALSE(sink->InputPin()->IsConnected());

    ASSERT_EQ(b.graph.ConnectDirect(video, sink->InputPin()), Flow::Ok);
    // An output that is already connected cannot be connected again.
    EXPECT_EQ(b.graph.ConnectDirect(video, other->InputPin()), Flow::WrongState);
    ASSERT_EQ(b.graph.Run(), Flow::Ok);
    // While running, even a free pair of pins gets WrongState.
    EXPECT_EQ(b.graph.ConnectDirect(audio, other->InputPin()), Flow::WrongState);
    EXPECT_FALSE(other->InputPin()->IsConnected());

    CountingSink outside;
    // The pin's filter was never added to this graph, so the connection is refused.
    EXPECT_EQ(b.graph.ConnectDirect(audio, outside.InputPin()), Flow::Refused);
    (void)b.graph.Stop();
}

TEST(Negotiation, DisconnectWantsStoppedFiltersAndEndsDelivery) {
    Built b;
    TestSourcePin* pin = b.source->AddVideoPin("Video", 64, 48);
    auto sink = std::make_shared<CountingSink>();
    (void)b.graph.AddFilter(b.source, "Player");
    (void)b.graph.AddFilter(sink, "Sink");
    ASSERT_EQ(b.graph.ConnectDirect(pin, sink->InputPin()), Flow::Ok);
    ASSERT_EQ(b.graph.Run(), Flow::Ok);
    // Disconnecting needs stopped filters.
    EXPECT_EQ(b.graph.Disconnect(pin), Flow::WrongState);
    (void)b.graph.Stop();
    // Disconnecting from the input side frees both ends.
    EXPECT_EQ(b.graph.Disconnect(sink->InputPin()), Flow::Ok);
    EXPECT_FALSE(pin->IsConnected());
    EXPECT_FALSE(sink->InputPin()->IsConnected());
    EXPECT_EQ(b.graph.Disconnect(pin), Flow::NotConnected);

    SampleRef sample;
    // Once disconnected, the output pin has no allocator or peer, so buffer requests and end of
    // stream return NotConnected.
    EXPECT_EQ(pin->GetDeliveryBuffer(&sample), Flow::NotConnected);
    EXPECT_EQ(pin->DeliverEndOfStream(), Flow::NotConnected);
}

TEST(Graph, NamesPinsAndRemoval) {
    Built b;
    b.source->AddAudioPin("Audio", 8000, 1);
    b.source->AddVideoPin("Video", 64, 48);
    auto first = std::make_shared<CountingSink>();
    auto second = std::make_shared<CountingSink>();
    EXPECT_EQ(b.graph.AddFilter(b.source, "Player"), Flow::Ok);
    // The same filter object cannot be added twice, even under another name.
    EXPECT_EQ(b.graph.AddFilter(b.source, "Again"), Flow::Refused);
    EXPECT_EQ(b.graph.AddFilter(first, "Renderer"), Flow::Ok);
    EXPECT_EQ(b.graph.AddFilter(second, "Renderer"), Flow::Ok);
    // A clashing name gets a numbered suffix rather than being refused.
    EXPECT_EQ(second->Name(), "Renderer 0001");
    EXPECT_EQ(b.graph.FindFilterByName("Renderer 0001"), second);
    EXPECT_EQ(b.graph.FindFilterByName("None"), nullptr);

    EXPECT_EQ(b.source->GetPinCount(), 2);
    EXPECT_EQ(b.source->GetPin(2), nullptr);
    EXPECT_EQ(b.source->GetPin(-1), nullptr);
    EXPECT_EQ(b.source->FindPin("Video"), b.source->GetPin(1));
    MediaType mt;
    EXPECT_EQ(b.source->GetPin(0)->GetMediaType(-1, &mt), Flow::Refused);
    // `TestSourcePin::GetMediaType` offers a single type at position 0. A negative position is
    // refused, and any later position reports EndOfStream.
    EXPECT_EQ(b.source->GetPin(0)->GetMediaType(1, &mt), Flow::EndOfStream);

    // Removing a connected filter from a running graph breaks its connection.
    ASSERT_EQ(b.graph.ConnectDirect(b.source->GetPin(1), first->InputPin()), Flow::Ok);
    ASSERT_EQ(b.graph.Run(), Flow::Ok);
    // Removal stops the filter, breaks its connection and clears its name.
    EXPECT_EQ(b.graph.RemoveFilter(first.get()), Flow::Ok);
    EXPECT_EQ(first->State(), FilterState::Stopped);
    EXPECT_FALSE(b.source->GetPin(1)->IsConnected());
    EXPECT_EQ(first->Name(), "");
    EXPECT_EQ(b.graph.RemoveFilter(first.get()), Flow::Refused);
    // Two filters are left: the source and `second`.
    EXPECT_EQ(b.graph.Filters().size(), 2u);
}

TEST(Render, ExistingRenderersFirstThenANewAudioRenderer) {
    Built b;
    TestSourcePin* video = b.source->AddVideoPin("Video", 64, 48);
    TestSourcePin* audio = b.source->AddAudioPin("Audio", 44100, 2);
    CountingSink::Options audioOnly;
    audioOnly.accept = MajorType::Audio;
    CountingSink::Options videoOnly;
    videoOnly.accept = MajorType::Video;
    auto audioSink = std::make_shared<CountingSink>(audioOnly);
    auto videoSink = std::make_shared<CountingSink>(videoOnly);
    (void)b.graph.AddFilter(b.source, "Player");
    (void)b.graph.AddFilter(audioSink, "A");
    (void)b.graph.AddFilter(videoSink, "V");

    // The video pin skips the renderer that refuses it.
    EXPECT_EQ(b.graph.RenderEx(video, FilterGraph::kRenderToExistingRenderers), Flow::Ok);
    EXPECT_EQ(video->ConnectedTo(), videoSink->InputPin());
    EXPECT_EQ(b.graph.Render(audio), Flow::Ok);
    EXPECT_EQ(audio->ConnectedTo(), audioSink->InputPin());
    // The pin is already connected, so rendering it again gives WrongState.
    EXPECT_EQ(b.graph.Render(audio), Flow::WrongState);
    // No renderer was created: both pins went to existing filters.
    EXPECT_EQ(b.graph.Filters().size(), 3u);
}

TEST(Render, AudioWithoutRendererGetsTheDefaultOneVideoDoesNot) {
    Built b;
    TestSourcePin* video = b.source->AddVideoPin("Video", 64, 48);
    TestSourcePin* audio = b.source->AddAudioPin("Audio", 44100, 2);
    (void)b.graph.AddFilter(b.source, "Player");

    // Restricted to existing renderers, with none in the graph, rendering is refused.
    EXPECT_EQ(b.graph.RenderEx(audio, FilterGraph::kRenderToExistingRenderers),
              Flow::Refused);
    // No default renderer is created for video, and the refusal adds no filter.
    EXPECT_EQ(b.graph.Render(video), Flow::Refused);
    EXPECT_EQ(b.graph.Filters().size(), 1u);

    ASSERT_EQ(b.graph.Render(audio), Flow::Ok);
    auto renderer = std::dynamic_pointer_cast<AudioRenderer>(
        b.graph.FindFilterByName("Audio Renderer"));
    ASSERT_TRUE(renderer);
    EXPECT_EQ(audio->ConnectedTo(), renderer->InputPin());
    // The graph's default audio device name is "null", and the buffer duration is the renderer's
    // default.
    EXPECT_STREQ(renderer->DeviceName(), "null");
    EXPECT_EQ(renderer->BufferDuration(), AudioRenderer::kDefaultBuffer);
}

}  // namespace
}  // namespace reel::test
