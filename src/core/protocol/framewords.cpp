/*
 * Puts frames seen on the line into words, in English or Chinese. meaningOf reads a frame's
 * function code and length into a Meaning: its kind, address, function, a value, and whether it is
 * the board's confirmation. Function codes that need more have their own helper. words takes the
 * kWords row for the kind, fills in the value, function code and address, and wraps confirmations.
 * describe adds the noise and CRC-error cases, and requestName gives requests their Chinese names.
 */
#include "core/protocol/framewords.h"

#include "core/protocol/frames.h"
#include "core/protocol/functioncodes.h"
#include "core/util/bytes.h"

#include <iterator>

namespace framewords {

namespace {

using bytes::at;
using bytes::word;
using K = Meaning::Kind;

// How a meaning's value is written into its words ({v}).
enum class Field { None, Decimal, Hex2, HexByte, HexWord };

// The words of one kind of frame. {who} is the address ("address 33",
// "broadcast"), {v} the value as Field says, {fn} the function code in two
// hexadecimal digits. The rows stand in the order of Meaning::Kind.
struct Words
{
    // Repeats the row's own index, so inKindOrder can check the table against Meaning::Kind.
    K kind;
    Field field;
    const char *english;
    const char *chinese;
};

// clang-format off
constexpr Words kWords[] = {
    {K::Short,             Field::None,    "short frame",                           "短帧"},
    {K::Greeting,          Field::None,    "port greeting",                         "打开串口问候"},
    {K::Exception,         Field::HexByte, "exception {v} to function {fn}, {who}", "异常 {v} {who}"},
    {K::ReadRelays,        Field::None,    "read relays, {who}",                    "读继电器 {who}"},
    {K::ReadInputs,        Field::None,    "read inputs, {who}",                    "读输入 {who}"},
    {K::RelayStates,       Field::Hex2,    "relay states {v}, {who}",               "继电器状态 {v} {who}"},
    {K::InputStates,       Field::Hex2,    "input states {v}, {who}",               "输入状态 {v} {who}"},
    {K::RelayStatesOther,  Field::None,    "relay states, {who}",                   "继电器状态 {who}"},
    {K::InputStatesOther,  Field::None,    "input states, {who}",                   "输入状态 {who}"},
    {K::WriteRelay,        Field::Decimal, "write relay {v}, {who}",                "功能码{fn} {who}"},
    {K::Search,            Field::None,    "search",                                "搜索地址（广播）"},
    {K::SetAddress,        Field::Decimal, "set address {v}, {who}",                "设置地址为{v} {who}"},
    {K::Reset,             Field::None,    "reset, {who}",                          "复位 {who}"},
    {K::InputReportsOn,    Field::None,    "input reports on, {who}",               "输入上报开 {who}"},
    {K::InputReportsOff,   Field::None,    "input reports off, {who}",              "输入上报关 {who}"},
    {K::WriteRegister,     Field::HexWord, "write register 0x{v}, {who}",           "写寄存器 {who}"},
    {K::WriteRelays,       Field::Hex2,    "write relays {v}, {who}",               "写继电器 {v} {who}"},
    {K::WriteRelaysNoData, Field::None,    "write relays, {who}",                   "继电器已写入 {who}"},
    {K::RelaysWritten,     Field::None,    "relays written, {who}",                 "继电器已写入 {who}"},
    {K::ProgramStep,       Field::Decimal, "program step {v}, {who}",               "写程序步{v} {who}"},
    {K::StepWritten,       Field::None,    "program step written, {who}",           "程序步已写入 {who}"},
    {K::WriteRegisters,    Field::Decimal, "write registers, {who}",                "写程序步{v} {who}"},
    {K::RegistersWritten,  Field::None,    "write registers, {who}",                "程序步已写入 {who}"},
    {K::SearchAnswer,      Field::Decimal, "search answer: address {v}",            "搜索应答 地址{v}"},
    {K::OtherFunction,     Field::None,    "function 0x{fn}, {who}",                "功能码{fn} {who}"},
    {K::DirectOutput,      Field::None,    "direct output, {who}",                  "直接输出 {who}"},
};

// Words around a frame's own: its address, and what is said of the whole.
struct Pair
{
    const char *english;
    const char *chinese;
};
constexpr Pair kAddress      = {"address {v}",                  "地址{v}"};
constexpr Pair kBroadcast    = {"broadcast",                    "广播"};
// In English a confirmation's text stays as it is; in Chinese it gets a prefix.
constexpr Pair kConfirmation = {"{text}",                       "确认：{text}"};
constexpr Pair kGarbled      = {"CRC error: {text}",            "校验错误：{text}"};
constexpr Pair kNoise        = {"{v} bytes that form no frame", "无法成帧的字节（{v}字节）"};

// The requests' names (RtuRequest::what) in Chinese.
constexpr Pair kRequestNames[] = {
    {"search", "搜索"},             {"set address", "设置地址"},    {"read relays", "读继电器"},
    {"read inputs", "读输入"},      {"write relays", "写继电器"},   {"reset", "复位"},
    {"input reports", "输入上报"},  {"program step", "写程序步"},   {"write register", "写寄存器"},
};
// clang-format on

constexpr bool inKindOrder()
{
    // words() indexes kWords directly by kind, so each row's kind must equal its index and the row
    // count must be DirectOutput + 1.
    for (int i = 0; i < int(std::size(kWords)); ++i)
        if (int(kWords[i].kind) != i)
            return false;
    return int(std::size(kWords)) == K::DirectOutput + 1;
}
static_assert(inKindOrder(), "kWords has one row per Meaning::Kind, in its order");

QString pick(const Pair &p, Language l)
{
    return QString::fromUtf8(l == Language::English ? p.english : p.chinese);
}

// Exception codes come out in two hex digits and register addresses in four, so register 0x1370
// reads as 1370.
QString fieldText(Field field, int v)
{
    switch (field) {
    case Field::None: return QString();
    case Field::Decimal: return QString::number(v);
    case Field::Hex2: return bytes::hex2(uint8_t(v));
    case Field::HexByte: return bytes::hexDigits(unsigned(v), 2);
    case Field::HexWord: return bytes::hexDigits(unsigned(v), 4);
    }
    return QString();
}

Meaning make(K kind, const QByteArray &f, int value = 0)
{
    Meaning m;
    m.kind = kind;
    m.address = at(f, 0);
    m.function = at(f, 1);
    m.value = value;
    return m;
}

// 01 and 02: the read (a request) or the states (an answer of one byte).
Meaning stateMeaning(const QByteArray &f)
{
    const bool relays = at(f, 1) == 0x01;
    // A frame of request length is the read itself. One of answer length with a byte count of 1 at
    // index 2 carries the eight states in byte 3, which becomes the value. Any other length keeps
    // only the kind of states.
    if (f.size() == functioncodes::requestLength(f).bytes)
        return make(relays ? K::ReadRelays : K::ReadInputs, f);
    if (f.size() == functioncodes::answerLength(f).bytes && at(f, 2) == 1)
        return make(relays ? K::RelayStates : K::InputStates, f, at(f, 3));
    return make(relays ? K::RelayStatesOther : K::InputStatesOther, f);
}

// 06: the board's commands are writes of one register.
Meaning registerMeaning(const QByteArray &f, bool sent)
{
    // Starts as a plain register write with the register address as value. A 06 frame that arrives
    // is the board's echo, so it is marked a confirmation, and a frame shorter than a request
    // keeps this plain form.
    Meaning m = make(K::WriteRegister, f, word(f, 2));
    m.confirmation = !sent;
    if (f.size() < functioncodes::requestLength(f).bytes)
        return m;
    // Recognises the registers that SearchFrame, SetAddressFrame, ResetFrame and InputReportFrame
    // write. For 0x0000 the new address becomes the value, and for 0x1370 any nonzero value word
    // means on.
    switch (word(f, 2)) {
    case 0x0033: m.kind = K::Search; break;
    case 0x0000: m.kind = K::SetAddress; m.value = word(f, 4); break;
    case 0x0069: m.kind = K::Reset; break;
    case 0x1370: m.kind = word(f, 4) ? K::InputReportsOn : K::InputReportsOff; break;
    default: break;
    }
    return m;
}

// 0F: the relays written with their byte, or the answer that they were.
Meaning relayWriteMeaning(const QByteArray &f)
{
    // An answer-length frame is the board's confirmation. A request carries the relay byte at
    // index 7, after address, function, start, count and byte count, as WriteRelaysFrame builds
    // it.
    if (f.size() == functioncodes::answerLength(f).bytes)
        return make(K::RelaysWritten, f);
    if (f.size() >= 10) // start, count and byte count, then the relay byte
        return make(K::WriteRelays, f, at(f, 7));
    return make(K::WriteRelaysNoData, f);
}

// 10: the program step is register 0x0077 with the step number first.
Meaning registersMeaning(const QByteArray &f)
{
    // StepFrame puts the step number at index 7, after start 0x0077, count and byte count, so a
    // request for step 3 reads "program step 3".
    const bool step = word(f, 2) == 0x0077;
    const bool withStep = f.size() >= 12; // start, count, byte count, step and its three masks
    if (withStep)
        return make(step ? K::ProgramStep : K::WriteRegisters, f, at(f, 7));
    // The answer to a step write is known by its length; anything else under function 10 is a
    // generic registers frame.
    if (step && f.size() == functioncodes::answerLength(f).bytes)
        return make(K::StepWritten, f);
    return make(K::RegistersWritten, f);
}

} // namespace

Meaning meaningOf(const QByteArray &f, bool sent)
{
    Meaning m;
    // Checked whole and before the length test, since the greeting carries no CRC; only a sent
    // frame can be the greeting.
    if (sent && f == frames::PortGreetingFrame()) {
        m.kind = K::Greeting;
        return m;
    }
    // Too short to hold an address and a function, so it is returned with Meaning's defaults.
    if (f.size() < functioncodes::kMinFrame)
        return m;
    const uint8_t fn = at(f, 1);
    // The board's direct output (0x88) has the code of an exception answer
    // to function 08: what this program wrote with it is direct output, what
    // comes back with it an exception.
    if (sent && fn == 0x88)
        return make(K::DirectOutput, f);
    // Any other code with the high bit set is an exception answer, with its code in byte 2. words
    // shows the function with the high bit cleared, so 0x83 reads as 03.
    if (fn & 0x80)
        return make(K::Exception, f, at(f, 2));
    switch (fn) {
    case 0x01:
    case 0x02: return stateMeaning(f);
    case 0x05: return make(K::WriteRelay, f, word(f, 2));
    case 0x06: return registerMeaning(f, sent);
    case 0x0F: return relayWriteMeaning(f);
    case 0x10: return registersMeaning(f);
    // The address found is in byte 3.
    case functioncodes::kSearchAnswer: return make(K::SearchAnswer, f, at(f, 3));
    default: return make(K::OtherFunction, f);
    }
}

QString words(const Meaning &m, Language l)
{
    const Words &w = kWords[m.kind];
    QString text = QString::fromUtf8(l == Language::English ? w.english : w.chinese);
    // Address 0 is a broadcast.
    const QString who = m.address == 0 ? pick(kBroadcast, l)
                                       : pick(kAddress, l).replace(QLatin1String("{v}"), QString::number(m.address));
    text.replace(QLatin1String("{v}"), fieldText(w.field, m.value));
    text.replace(QLatin1String("{fn}"), bytes::hexDigits(m.function & 0x7Fu, 2));
    text.replace(QLatin1String("{who}"), who);
    // Wrapped after every place is filled, so the confirmation holds the finished words.
    if (m.confirmation)
        text = pick(kConfirmation, l).replace(QLatin1String("{text}"), text);
    return text;
}

QString describe(const QByteArray &frame, RtuFrame::Kind kind, bool sent, Language l)
{
    // Noise is not read as a frame; only its length is told.
    if (kind == RtuFrame::Noise)
        return noise(frame.size(), l);
    const QString text = words(meaningOf(frame, sent), l);
    // A frame with a bad CRC is still read for its meaning, then marked as a CRC error.
    if (kind == RtuFrame::BadCrc)
        return pick(kGarbled, l).replace(QLatin1String("{text}"), text);
    return text;
}

QString noise(qsizetype count, Language l)
{
    return pick(kNoise, l).replace(QLatin1String("{v}"), QString::number(count));
}

QString requestName(const QString &what, Language l)
{
    // English names pass through unchanged, and so does any name without a Chinese entry.
    if (l == Language::Chinese)
        for (const Pair &n : kRequestNames)
            if (what == QLatin1String(n.english))
                return QString::fromUtf8(n.chinese);
    return what;
}

} // namespace framewords
