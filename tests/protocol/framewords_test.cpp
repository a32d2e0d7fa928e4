// A frame in words: one row per kind of frame, with the window monitor's
// Chinese and the command line's English, which users read and scripts parse.
#include "core/protocol/frames.h"
#include "core/protocol/framewords.h"
#include "core/protocol/rtuframer.h"
#include "qtprint.h"

#include <gtest/gtest.h>

namespace {

QByteArray withCrc(const char *text) { return frames::closeFrame(QByteArray::fromHex(QByteArray(text))); }

QByteArray corrupt(QByteArray f)
{
    f[f.size() - 1] = char(f.at(f.size() - 1) ^ 0x5A);
    return f;
}

using framewords::Language;

QString chinese(const QByteArray &f, RtuFrame::Kind kind, bool sent)
{
    return framewords::describe(f, kind, sent, Language::Chinese);
}
// As the command line's monitor says it: the same whether this program sent
// the frame or not (but for its direct output, below).
QString english(const QByteArray &f, bool sent)
{
    const QString text = describeRtuFrame(f);
    EXPECT_EQ(framewords::describe(f, RtuFrame::Frame, sent, Language::English), text);
    return text;
}

} // namespace

TEST(FrameWords, EveryKindOfFrameInBothLanguages)
{
    struct Row
    {
        const char *name;
        QByteArray frame;
        bool sent;
        const char *english; // the command line's monitor
        const char *chinese; // the window's monitor
    };
    const Row rows[] = {
        {"read relays", frames::ReadRelaysFrame(33), true, "read relays, address 33", "读继电器 地址33"},
        {"read inputs", frames::ReadInputsFrame(33), true, "read inputs, address 33", "读输入 地址33"},
        {"relay states", withCrc("2101015A"), false, "relay states 0x5A, address 33", "继电器状态 0x5A 地址33"},
        {"input states", withCrc("21020181"), false, "input states 0x81, address 33", "输入状态 0x81 地址33"},
        {"states of two bytes", withCrc("2101025A00"), false, "relay states, address 33", "继电器状态 地址33"},
        {"exception", withCrc("218102"), false, "exception 02 to function 01, address 33", "异常 02 地址33"},
        {"write one relay", withCrc("21050003FF00"), true, "write relay 3, address 33", "功能码05 地址33"},
        {"search", frames::SearchFrame(), true, "search", "搜索地址（广播）"},
        {"search seen back", frames::SearchFrame(), false, "search", "确认：搜索地址（广播）"},
        {"set address", frames::SetAddressFrame(7), true, "set address 7, broadcast", "设置地址为7 广播"},
        {"reset confirmed", frames::ResetFrame(33), false, "reset, address 33", "确认：复位 地址33"},
        {"input reports on", frames::InputReportFrame(33, true), true, "input reports on, address 33", "输入上报开 地址33"},
        {"input reports off confirmed", frames::InputReportFrame(33, false), false, "input reports off, address 33",
         "确认：输入上报关 地址33"},
        {"other register", withCrc("210601000005"), true, "write register 0x0100, address 33", "写寄存器 地址33"},
        {"write relays", frames::WriteRelaysFrame(33, 0x5A), true, "write relays 0x5A, address 33", "写继电器 0x5A 地址33"},
        {"relays written", withCrc("210F00000008"), false, "relays written, address 33", "继电器已写入 地址33"},
        {"write relays without data", withCrc("210F0000000000"), true, "write relays, address 33", "继电器已写入 地址33"},
        {"program step", frames::StepFrame(33, LogicStep{3, 1, 2, 4}), true, "program step 3, address 33", "写程序步3 地址33"},
        {"program step written", withCrc("211000770003"), false, "program step written, address 33", "程序步已写入 地址33"},
        {"other registers written", withCrc("211000100002"), false, "write registers, address 33", "程序步已写入 地址33"},
        {"other registers", withCrc("2110001000020400010002"), true, "write registers, address 33", "写程序步0 地址33"},
        {"search answer", withCrc("00340021"), false, "search answer: address 33", "搜索应答 地址33"},
        // The board's direct output has the code of an exception answer to
        // function 08: seen coming back, it is one (as written, see below).
        {"direct output seen on the line", frames::DirectOutputFrame(33, {}), false, "exception 08 to function 08, address 33", "异常 08 地址33"},
        {"a function the board lacks", withCrc("210300000002"), true, "function 0x03, address 33", "功能码03 地址33"},
        {"short frame", QByteArray::fromHex("2101"), false, "short frame", "短帧"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(english(r.frame, r.sent), QString::fromUtf8(r.english));
        EXPECT_EQ(chinese(r.frame, RtuFrame::Frame, r.sent), QString::fromUtf8(r.chinese));
    }
    // What this program writes with the code 0x88 is its direct output.
    const QByteArray direct = frames::DirectOutputFrame(33, {});
    EXPECT_EQ(chinese(direct, RtuFrame::Frame, true), QStringLiteral("直接输出 地址33"));
    EXPECT_EQ(framewords::describe(direct, RtuFrame::Frame, true, Language::English), QStringLiteral("direct output, address 33"));
}

TEST(FrameWords, NoiseGarbledFramesAndTheGreeting)
{
    EXPECT_EQ(chinese(QByteArray(5, 'x'), RtuFrame::Noise, false), QStringLiteral("无法成帧的字节（5字节）"));
    EXPECT_EQ(chinese(corrupt(withCrc("2101015A")), RtuFrame::BadCrc, false), QStringLiteral("校验错误：继电器状态 0x5A 地址33"));
    EXPECT_EQ(chinese(corrupt(frames::ResetFrame(33)), RtuFrame::BadCrc, false), QStringLiteral("校验错误：确认：复位 地址33"));
    EXPECT_EQ(chinese(frames::PortGreetingFrame(), RtuFrame::Frame, true), QStringLiteral("打开串口问候"));
    // Received, the same three bytes are only a short frame.
    EXPECT_EQ(chinese(frames::PortGreetingFrame(), RtuFrame::Frame, false), QStringLiteral("短帧"));
    EXPECT_EQ(describeRtuFrame(frames::PortGreetingFrame()), QStringLiteral("short frame"));

    // The command line's words for the same.
    EXPECT_EQ(framewords::describe(QByteArray(5, 'x'), RtuFrame::Noise, false, Language::English),
              QStringLiteral("5 bytes that form no frame"));
    EXPECT_EQ(framewords::describe(corrupt(withCrc("2101015A")), RtuFrame::BadCrc, false, Language::English),
              QStringLiteral("CRC error: relay states 0x5A, address 33"));
    EXPECT_EQ(framewords::describe(frames::PortGreetingFrame(), RtuFrame::Frame, true, Language::English),
              QStringLiteral("port greeting"));
}

TEST(FrameWords, RequestNames)
{
    EXPECT_EQ(framewords::requestName(QStringLiteral("read relays"), Language::Chinese), QStringLiteral("读继电器"));
    EXPECT_EQ(framewords::requestName(QStringLiteral("program step"), Language::Chinese), QStringLiteral("写程序步"));
    EXPECT_EQ(framewords::requestName(QStringLiteral("program step"), Language::English), QStringLiteral("program step"));
    // A name without a translation stays as it is.
    EXPECT_EQ(framewords::requestName(QStringLiteral("frame"), Language::Chinese), QStringLiteral("frame"));
}
