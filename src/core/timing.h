#pragma once

// Every pause, period and timeout, in milliseconds: those of the window, of
// the answer checks' client, of the command line and of the virtual board.
namespace timing {

// The reply parser looks at the received text this often (Timer2).
constexpr int kParserTick = 20;
// A parser tick later than this (1.5 periods) is run by the receive path itself:
// under a stream that keeps the event loop busy, Qt runs timers late.
constexpr int kParserOverdue = kParserTick + kParserTick / 2;
// What the receive box shows is brought up to date in frames, however many
// reads arrive: repainting per read costs far more than receiving. The first
// text after a quiet spell is shown this long after it came...
constexpr int kDisplayFrame = 33;
// ...and the frames of a stream that goes on come at least this far apart:
// each one lays out and repaints the whole box, and 20 frames a second
// instead of 30 take a tenth off the cost of a 115200-baud stream.
constexpr int kStreamFrame = 50;
// The RX counter under a stream is shown about this often, in one of the
// receive box's frames when they come: digits that change faster cannot be
// read, and every showing repaints the counter.
constexpr int kCounterFrame = 100;
// A steady stream is read at most this often (one wake-up per batch instead
// of one per few bytes); the first bytes after a silence are read at once.
// The parser reads for itself at each of its ticks, and the box shows a
// stream at most every kStreamFrame, so reading more often shows nothing
// sooner. (While frames on the line are timed, the answer checks allow less.)
constexpr int kReceivePacing = 20;
// The clock in the status row.
constexpr int kClockTick = 50;
// A clock tick later than this is run by the receive path (as for the parser).
constexpr int kClockOverdue = kClockTick + kClockTick / 2;

// Device status: before the relay read, and between it and the input read.
constexpr int kStatusReadDelay = 100;
constexpr int kStatusReadGap = 500;
// Program download: after each of steps 1 to 7, and after step 8.
constexpr int kStepGap = 250;
constexpr int kLastStepPause = 100;
// The greeting after opening a port: each phase of the blinking arrow.
constexpr int kGreetingPhase = 500;
// The end of start-up, once the port is open.
constexpr int kStartUpSettle = 100;

// The answer checks take a silence shorter than this for the middle of a
// frame: the host sees the line through its adapter's latency.
constexpr int kHostFrameGapMs = 20;
// The bus monitor puts the frames it collected into its list this often.
constexpr int kMonitorUpdate = 100;

// A lost port's device is looked for this often until it comes back.
constexpr int kReconnectPoll = 500;

// RtuClient (the answer checks, the bus scan, the command line). A request
// without a timeout of its own waits for both frames' times on the wire plus
// this, for the board to think.
constexpr int kAnswerMargin = 200;
// After a broadcast, which no board answers: the time the boards need to act.
constexpr int kBroadcastPause = 100;
// The bus monitor takes a frame for the answer to the last request, and shows
// its answer time, only when it came at most this long after the request.
constexpr int kMonitorAnswerWindow = 5000;

// The virtual board gives up a request that is still incomplete after the
// line has been silent this long.
constexpr int kBoardRequestIdle = 30;

// Command line and virtual board
// kestrune-cli: a board takes a new address (a broadcast, so no answer)
// within this time, before it answers at it.
constexpr int kNewAddressPause = 200;
// The longest wait for an answer the command line takes (--timeout).
constexpr int kLongestAnswerTimeout = 600000;
// The longest delay of the virtual board's answers (--delay, "delay MS").
constexpr int kLongestBoardDelay = 60000;

// Late answers. A request that timed out may still be answered: for as long
// again as its timeout, and at least this long, a frame that fits it is
// taken for its late answer and never for the answer of a later request. A
// request such an answer could pass for is written only after that time.
constexpr int kLateAnswerSettleMin = 100;

// Watching a board: live polling and its record.
// The polling period the status window starts with.
constexpr int kPollDefaultPeriod = 200;
// The longest polling period the period box takes.
constexpr int kPollLongestPeriod = 60'000;
// A polled read counts as unanswered this long after its request and answer
// would have crossed the line: the adapter's latency, the receive pacing and
// the reply parser's tick all come before an answer is seen.
constexpr int kPollAnswerSlack = 100;
// Another command wrote to the line: polling leaves the line alone until it
// has been quiet this long. It spans the longest pause between the frames of
// a paced command (the status read's 500 ms), so a download, a search or a
// scan is never interleaved with polled reads.
constexpr int kPollHoldOff = kStatusReadGap + kPollAnswerSlack;
// The timeline redraws at most this often, however fast samples come.
constexpr int kTimelineFrame = 50;
// The span of time the timeline shows when it opens.
constexpr int kTimelineDefaultSpan = 60'000;

// kestrune-cli watch and the virtual board's line timing.
// The longest period watch takes (--interval), in milliseconds: an hour.
constexpr int kLongestWatchInterval = 3600 * 1000;
// The longest watch (--duration), in seconds: a year.
constexpr int kLongestWatchDuration = 366 * 24 * 3600;
// The longest reaction time of the virtual board (--process).
constexpr int kLongestBoardProcess = 60000;

// Network device servers (tcp://, rfc2217://).
// Connecting to a device server gives up after this long: the address does
// not answer (a host that drops what is sent to it, a wrong network).
constexpr int kNetworkConnectTimeout = 3000;
// A COM port control (RFC 2217) server answers the tool's first settings at
// once; one that says nothing for this long is not such a server, or hangs.
constexpr int kNetworkNegotiationTimeout = 2000;
// A server that drops a connection within this long after taking it (ser2net
// still letting the last client go) is tried again after a pause, this many
// times in all.
constexpr int kNetworkSettle = 20;
constexpr int kNetworkSettlePause = 200;
constexpr int kNetworkSettleTries = 3;
// A network carries no gap between frames: frames are cut by their length,
// and a part of a frame is given up only after this much silence, longer
// than the network's delays inside one answer.
constexpr int kNetworkFrameGapMs = 100;
// A request over a network waits this much longer for its answer than on a
// local line: the round trip and the device server's own buffering.
constexpr int kNetworkAnswerMargin = 300;
// A lost connection is tried again after this long, twice as long after every
// failed try, up to the longest.
constexpr int kNetworkReconnectFirst = 500;
constexpr int kNetworkReconnectLongest = 8000;

// Live polling at the line's rate, and what showing it costs.
// Following, the timeline moves its view only once the newest time is this
// far past its right edge, unless the record changed: a view that only
// scrolls is redrawn four times a second instead of on every frame.
constexpr int kTimelineFollowStep = 250;
// The bus-check line shows counts that change with every answer (live
// polling) at most this often; a new message shows at once.
constexpr int kBusCheckFrame = 100;

} // namespace timing
