/*
 * Checks the OSC encoder and decoder byte by byte, together with the argument and message values
 * they work on. Encoding is held against golden files, against bytes written out by hand and
 * against the decoder reading it back. The decoding tables run each datagram twice, with arguments
 * made at once and with arguments kept packed until asked for, and both ways must give the same
 * messages or the same error text. Packed arguments are also read through a cursor and compared
 * with made ones. The last tests cover display texts, equality and hashes, on which the
 * comparisons in the other tests rest.
 */
#include "osc/osc_codec.h"
#include "osc/osc_message.h"
#include "support/named_rows.h"
#include "support/osc_bytes.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

// Encoding

TEST(OscEncode, commandMessageMatchesGoldenBytes)
{
    const OscMessage message(QStringLiteral("/gma3/cmd"), {OscString{QStringLiteral("Go")}});
    const QByteArray golden = testData(QStringLiteral("osc/gma3_cmd_go.osc"));
    // The address takes 9 bytes and 3 zeros, the tags ",s" 2 and 2, the text "Go" 2 and 2, which
    // makes 12 + 4 + 4 = 20. Checking the size first tells a wrong golden file from a wrong
    // encoder.
    ASSERT_EQ(golden.size(), 20);
    EXPECT_EQ(message.encoded(), golden);
}

TEST(OscEncode, everyKindWithAccentedTextPadsByUtf8Bytes)
{
    // "Déjà vu" is 7 characters but 9 UTF-8 bytes, so it takes 3 zero bytes, not 1.
    const OscMessage message(QStringLiteral("/bw/test"),
                             {OscInt{-3}, OscFloat{120.0}, OscString{QStringLiteral("Déjà vu")}, OscBool{true},
                              OscBool{false}, OscBlob{raw("\x01\x02\x03")}});
    const QByteArray golden = testData(QStringLiteral("osc/every_kind_accented.osc"));
    // Stops here if there are no golden bytes to compare with. By the format they come to 48: 12
    // for the address, 8 for the tags, 4 each for integer and float, 12 for the text, and 8 for
    // the blob with its size and padding.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(message.encoded(), golden);
}

// Pins each padding and number rule on its own, so that a failure names the rule, where a golden
// file would only show that something differs.
TEST(OscEncode, byteLayoutOfSingleArguments)
{
    struct Case {
        const char *name;
        OscMessage message;
        QByteArray bytes;
    };
    // A text ends in at least one zero and is filled up to a multiple of four, so "/ab" takes one
    // zero and "abcd" takes four. A blob needs no terminator, so four bytes take no padding.
    // Numbers are big-endian, and 0x100000002 loses its upper half and is written as 2. The blob
    // literals are split after the size because a hex escape runs on over following hex digits,
    // and would swallow the "abcde" after \x05.
    const Case cases[] = {
        {"noArgumentsStillWriteTheComma", OscMessage(QStringLiteral("/ab")), raw("/ab\0,\0\0\0")},
        {"fourByteTextTakesFourZeros", OscMessage(QStringLiteral("/x"), {OscString{QStringLiteral("abcd")}}),
         raw("/x\0\0,s\0\0abcd\0\0\0\0")},
        {"emptyText", OscMessage(QStringLiteral("/x"), {OscString{}}), raw("/x\0\0,s\0\0\0\0\0\0")},
        {"largestUnsignedWritesAllOnes", OscMessage(QStringLiteral("/x"), {OscInt{4294967295LL}}),
         raw("/x\0\0,i\0\0\xff\xff\xff\xff")},
        {"onlyLow32BitsAreWritten", OscMessage(QStringLiteral("/x"), {OscInt{0x100000002LL}}),
         raw("/x\0\0,i\0\0\0\0\0\x02")},
        {"floatIsRoundedToSinglePrecision", OscMessage(QStringLiteral("/x"), {OscFloat{0.1}}),
         raw("/x\0\0,f\0\0\x3d\xcc\xcc\xcd")},
        {"blobIsPaddedToFour", OscMessage(QStringLiteral("/x"), {OscBlob{raw("abcde")}}),
         raw("/x\0\0,b\0\0\0\0\0\x05"
             "abcde\0\0\0")},
        {"blobOfFourHasNoPadding", OscMessage(QStringLiteral("/x"), {OscBlob{raw("abcd")}}),
         raw("/x\0\0,b\0\0\0\0\0\x04"
             "abcd")},
        {"truthValuesHaveNoData", OscMessage(QStringLiteral("/x"), {OscBool{true}, OscBool{false}}),
         raw("/x\0\0,TF\0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.encoded(), c.bytes);
    }
}

TEST(OscEncode, textIsConvertedAsQtConvertsItToUtf8)
{
    // A lone surrogate stays in a QString; what reaches the wire is Qt's own UTF-8 of it.
    const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\U0001F3B8");
    const QByteArray utf8 = text.toUtf8();
    const QByteArray encoded = OscMessage(QStringLiteral("/x"), {OscString{text}}).encoded();
    QByteArray expected = raw("/x\0\0,s\0\0") + utf8;
    // Gives 1 to 4 zeros and never none, since the text needs its terminator: a length of 5 takes
    // 3, a length of 8 takes 4.
    expected.append(4 - utf8.size() % 4, '\0');
    EXPECT_EQ(encoded, expected);
}

// Only values that the wire keeps exactly may be added here: integers within 32 bits and floats
// that single precision can hold, such as -0.5. A float of 0.1 would come back as
// 0.10000000149011612 and compare unequal.
TEST(OscEncode, everyKindReadsBackEqual)
{
    const OscMessage message(QStringLiteral("/bw/songs"),
                             {OscString{QStringLiteral("BW7KQ2MX")}, OscString{QStringLiteral("Ça plane pour moi")},
                              OscInt{-2147483647 - 1}, OscInt{2147483647}, OscFloat{-0.5}, OscBool{false},
                              OscBlob{QByteArray(13, '\xab')}, OscBlob{}, OscString{QStringLiteral("🎸")},
                              OscString{QStringLiteral("Highway to Hell – Live at the Olympia")},
                              OscString{QStringLiteral("Label Macro 101 \"Seven Nation Army\"")}});
    const OscDecodeResult result = decodePacket(message.encoded());
    ASSERT_FALSE(result.error) << result.error->text().toStdString();
    // An assertion and not an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages.front(), message);
}

// Decoding: well-formed datagrams and the tolerances

TEST(OscDecode, tolerancesAndShapes)
{
    // The name serves only the trace. The expected messages may be an empty list, which is a valid
    // result for a bundle and not an error.
    struct Case {
        const char *name;
        QByteArray datagram;
        QList<OscMessage> messages;
    };
    const OscMessage bare(QStringLiteral("/x"));
    // What the decoder accepts beyond the strict format. A datagram may end after its address,
    // with no type tags at all, and a bundle may end within its time tag: 8 bytes of marker and 4
    // more are taken as empty. Padding may be absent only after a blob that ends the datagram;
    // with another argument behind it the same blob is an error, as the malformed cases show.
    // Integers are signed, so the four 0xff bytes that 4294967295 is written as read back as -1.
    const Case cases[] = {
        {"endsRightAfterPaddedAddress", raw("/abc\0\0\0\0"), {OscMessage(QStringLiteral("/abc"))}},
        {"commaAndPaddingOnly", raw("/x\0\0,\0\0\0"), {bare}},
        {"nilTagCarriesNothing", raw("/x\0\0,N\0\0"), {bare}},
        {"nilAndInfinitumAreSkipped",
         raw("/x\0\0,NIi\0\0\0\0\0\0\0\x07"),
         {OscMessage(QStringLiteral("/x"), {OscInt{7}})}},
        {"allOnesIsMinusOne", raw("/x\0\0,i\0\0\xff\xff\xff\xff"), {OscMessage(QStringLiteral("/x"), {OscInt{-1}})}},
        {"symbolReadsAsText",
         raw("/x\0\0,S\0\0go\0\0"),
         {OscMessage(QStringLiteral("/x"), {OscString{QStringLiteral("go")}})}},
        {"truthValues", raw("/x\0\0,TF\0"), {OscMessage(QStringLiteral("/x"), {OscBool{true}, OscBool{false}})}},
        {"floatWidened", raw("/x\0\0,f\0\0\x42\xf0\0\0"), {OscMessage(QStringLiteral("/x"), {OscFloat{120.0}})}},
        {"blobAtTheEndMayLackPadding",
         raw("/x\0\0,b\0\0\0\0\0\x03"
             "abc"),
         {OscMessage(QStringLiteral("/x"), {OscBlob{raw("abc")}})}},
        {"bytesAfterLastArgumentAreIgnored",
         raw("/x\0\0,i\0\0\0\0\0\x01garbage"),
         {OscMessage(QStringLiteral("/x"), {OscInt{1}})}},
        {"malformedUtf8IsReplaced",
         raw("/x\0\0,s\0\0a\xff\0\0"),
         {OscMessage(QStringLiteral("/x"), {OscString{QStringLiteral("a\uFFFD")}})}},
        {"accentedAddress", raw("/caf\xc3\xa9\0\0"), {OscMessage(QStringLiteral("/café"))}},
        {"bundleOfTwelveBytesIsEmpty", raw("#bundle\0\0\0\0\0"), {}},
        {"bundleWithTimeTagOnlyIsEmpty", raw("#bundle\0\0\0\0\0\0\0\0\x01"), {}},
    };
    for (const Case &c : cases) {
        // Both modes must agree, so a tolerance added to one way of reading has to be added to the
        // other as well.
        for (const OscArgsRead argsRead : {OscArgsRead::now, OscArgsRead::whenAsked}) {
            SCOPED_TRACE(testing::Message() << c.name << (argsRead == OscArgsRead::now ? "" : ", kept packed"));
            const OscDecodeResult result = decodePacket(c.datagram, argsRead);
            ASSERT_FALSE(result.error) << result.error->text().toStdString();
            EXPECT_EQ(result.messages, c.messages);
        }
    }
}

namespace {

// What a cursor reads from the message, each argument made as the decoder makes it.
QList<OscArg> readByCursor(const OscMessage &message)
{
    QList<OscArg> read;
    OscArgCursor cursor = message.arguments();
    // The cursor marks its end with a tag of 0, so every view has to be checked before its values
    // are used.
    for (OscArgView view = cursor.next(); view.tag != 0; view = cursor.next()) {
        switch (view.tag) {
        case 'i': read.append(OscInt{view.integer}); break;
        case 'f': read.append(OscFloat{view.real}); break;
        case 's': read.append(OscString{view.text()}); break;
        case 'T':
        // Truth values have no data bytes; the tag alone tells which one it is.
        case 'F': read.append(OscBool{view.tag == 'T'}); break;
        case 'b': read.append(OscBlob{view.bytes.toByteArray()}); break;
        // A tag outside the kinds handled above fails the test instead of quietly shortening the
        // list.
        default: ADD_FAILURE() << "tag " << view.tag;
        }
    }
    return read;
}

} // namespace

TEST(OscDecode, argumentsKeptPackedReadAsMadeOnesAndAsTheCursorReadsThem)
{
    // All of these survive the wire unchanged, so the lists can be compared directly. The empty
    // string and the blobs of 13 and 3 bytes make the cursor step over padding of different
    // lengths.
    const QList<OscArg> args{OscString{QStringLiteral("BW7KQ2MX")},
                             OscString{QStringLiteral("Ça plane pour moi")},
                             OscInt{-2147483647 - 1},
                             OscFloat{-0.5},
                             OscBool{true},
                             OscBool{false},
                             OscBlob{QByteArray(13, '\xab')},
                             OscString{QStringLiteral("🎸")},
                             OscString{},
                             OscBlob{raw("abc")}};
    const OscMessage built(QStringLiteral("/bw/songs"), args);
    const OscDecodeResult result = decodePacket(built.encoded(), OscArgsRead::whenAsked);
    ASSERT_FALSE(result.error) << result.error->text().toStdString();
    ASSERT_EQ(result.messages.size(), 1);
    const OscMessage &packed = result.messages.front();
    // Asked before anything has read the arguments, so the count must be right while they are
    // still packed.
    EXPECT_EQ(packed.argCount(), args.size());
    // The cursor first, before the arguments are made, then again after.
    EXPECT_EQ(readByCursor(packed), args);
    // This call makes the arguments of the packed message. The cursor is run once more after it,
    // because reading must give the same whether or not they have been made.
    EXPECT_EQ(packed.args(), args);
    EXPECT_EQ(readByCursor(packed), args);
    EXPECT_EQ(packed.displayText(), built.displayText());
    // The built message never was packed, yet its cursor has to give the same views, so callers
    // need not know where a message came from.
    EXPECT_EQ(readByCursor(built), args);
}

// Compares received bytes with a QString through textEquals. The comparison may say no where the
// decoded texts are the same, but must not say yes where they differ.
TEST(OscDecode, aTextIsToldEqualToAStringWithoutBeingMade)
{
    struct Case {
        const char *name;
        QByteArray bytes; // as received
        QString other;
        bool equal;
    };
    // The cases go from plain ASCII, where one byte is one character, to accents and to characters
    // that take a surrogate pair in a QString. A replacement character that was itself sent as
    // proper UTF-8 counts as equal; one that only stands in for broken bytes does not.
    const Case cases[] = {
        {"ascii", raw("Intro"), QStringLiteral("Intro"), true},
        {"asciiOneLetterOff", raw("Intro"), QStringLiteral("Intra"), false},
        {"asciiLonger", raw("Intro"), QStringLiteral("Intro "), false},
        {"empty", QByteArray(), QString(), true},
        {"accented", QStringLiteral("Ça plane – “Live”").toUtf8(), QStringLiteral("Ça plane – “Live”"), true},
        {"accentedOtherwise", QStringLiteral("Ça plane").toUtf8(), QStringLiteral("Ca plane"), false},
        {"outsideTheBasicPlane", QStringLiteral("🎸 Riff").toUtf8(), QStringLiteral("🎸 Riff"), true},
        {"encodedReplacementCharacter", QStringLiteral("a\uFFFD").toUtf8(), QStringLiteral("a\uFFFD"), true},
        // Bytes that are no UTF-8 are never told equal, though they decode to the replacement character: the
        // decoder then writes it as often as it finds fault, which only decoding tells.
        {"noUtf8AgainstTheReplacement", raw("a\xff"), QStringLiteral("a\uFFFD"), false},
        {"overlongSlash", raw("\xc0\xaf"), QStringLiteral("/"), false},
        {"loneSurrogate", raw("\xed\xa0\x80"), QString(QChar(0xD800)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray datagram = raw("/x\0\0,s\0\0") + c.bytes;
        // Terminator and padding in one: "Intro" has 5 bytes and gets 3 zeros, and the empty text
        // gets 4.
        datagram += QByteArray(4 - c.bytes.size() % 4, '\0');
        const OscDecodeResult result = decodePacket(datagram, OscArgsRead::whenAsked);
        ASSERT_FALSE(result.error) << result.error->text().toStdString();
        ASSERT_EQ(result.messages.size(), 1);
        OscArgCursor cursor = result.messages.front().arguments();
        const OscArgView view = cursor.next();
        EXPECT_EQ(view.textEquals(c.other), c.equal);
        EXPECT_EQ(view.text(), QString::fromUtf8(c.bytes));
        // A built message's string is compared as it is.
        const OscMessage built(QStringLiteral("/x"), {OscString{QString::fromUtf8(c.bytes)}});
        EXPECT_EQ(built.arguments().next().textEquals(c.other), QString::fromUtf8(c.bytes) == c.other);
    }
}

// Decoding: every malformed shape names its fault, and a faulty datagram yields no message at all

struct MalformedCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores only.
    const char *name;
    QByteArray datagram;
    // The whole error text, compared exactly, so rewording a message in the decoder means changing
    // it here.
    QString problem;
};

// Has no state of its own and only carries the case to the test body.
class OscMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(OscMalformed, failsWithItsText)
{
    // A fault must be found while decoding even if the arguments stay packed. Code that reads them
    // later through args() or a cursor gets no error to look at.
    for (const OscArgsRead argsRead : {OscArgsRead::now, OscArgsRead::whenAsked}) {
        const OscDecodeResult result = decodePacket(GetParam().datagram, argsRead);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->text(), GetParam().problem);
        // Must be empty even where sound messages came before the fault, as in the bundle whose
        // first message is "/ok": a datagram counts as a whole or not at all.
        EXPECT_TRUE(result.messages.isEmpty());
    }
}

namespace {

// Has to stand above the table, which copies it: objects in one source file are initialised in the
// order of their definitions.
const QString truncated = QStringLiteral("OSC decode error: truncated");

// Truncated covers anything that needs more bytes than are there: "/abcd" with two zeros is 7
// bytes where 8 are due, and a bundle element that claims 16 bytes has only 8 behind it. A blob
// size of 0xffffffff must fail as well, though rounding it up for padding in 32 bits would wrap
// around to a small number. An unsupported tag is an error even after good arguments, and the
// accented one must be named as one character, not as its two bytes.
const MalformedCase malformedCases[] = {
    {"emptyDatagram", QByteArray(), truncated},
    {"unterminatedAddress", raw("/gma3/cmd"), truncated},
    {"addressLacksItsPadding", raw("/abcd\0\0"), truncated},
    {"addressWithoutSlash", raw("gma3\0\0\0\0,\0\0\0"), QStringLiteral("OSC decode error: not an address")},
    {"emptyAddress", raw("\0\0\0\0,\0\0\0"), QStringLiteral("OSC decode error: not an address")},
    {"typeTagsWithoutComma", raw("/x\0\0s\0\0\0Go\0\0"), QStringLiteral("OSC decode error: missing type tags")},
    {"unterminatedTypeTags", raw("/x\0\0,ss"), truncated},
    {"typeTagsLackPadding", raw("/x\0\0,sss\0"), truncated},
    {"bundleMarkerWithoutItsZero", raw("#bundle"), truncated},
    {"intCutShort", raw("/x\0\0,i\0\0\0\0\0"), truncated},
    {"floatCutShort", raw("/x\0\0,f\0\0\x42\xf0"), truncated},
    {"floatMissing", raw("/x\0\0,f\0\0"), truncated},
    {"unterminatedStringArgument", raw("/x\0\0,s\0\0Go"), truncated},
    {"stringArgumentLacksPadding", raw("/x\0\0,s\0\0abcd\0\0"), truncated},
    {"blobSizeCutShort", raw("/x\0\0,b\0\0\0\0"), truncated},
    {"blobBytesMissing",
     raw("/x\0\0,b\0\0\0\0\0\x05"
         "abcd"),
     truncated},
    {"blobSizeNearFourGigabytes",
     raw("/x\0\0,b\0\0\xff\xff\xff\xff"
         "abcd"),
     truncated},
    {"argumentAfterUnpaddedBlob", raw("/x\0\0,bi\0\0\0\0\x01z"), truncated},
    {"int64Tag", raw("/x\0\0,h\0\0\0\0\0\0\0\0\0\x01"), QStringLiteral("OSC decode error: unsupported type h")},
    {"doubleTag", raw("/x\0\0,d\0\0\0\0\0\0\0\0\0\x01"), QStringLiteral("OSC decode error: unsupported type d")},
    {"timeTagArgument", raw("/x\0\0,t\0\0\0\0\0\0\0\0\0\x01"), QStringLiteral("OSC decode error: unsupported type t")},
    {"unsupportedAfterGoodArguments", raw("/x\0\0,icT\0\0\0\0\x01\0\0\0c"),
     QStringLiteral("OSC decode error: unsupported type c")},
    {"accentedTypeTag", raw("/x\0\0,\xc3\xa9\0"), QStringLiteral("OSC decode error: unsupported type é")},
    {"bundleElementSizeCutShort", bundleOf({}) + raw("\0\0"), truncated},
    {"bundleElementRunsPastTheEnd", bundleOf({}) + raw("\0\0\0\x10/x\0\0,\0\0\0"), truncated},
    {"bundleElementOfSizeZero", bundleOf({QByteArray()}), truncated},
    {"bundleWhoseSecondMessageIsMalformed",
     bundleOf({OscMessage(QStringLiteral("/ok")).encoded(), raw("/x\0\0,i\0\0\0")}), truncated},
    {"nestedBundleWithABadAddress", bundleOf({bundleOf({raw("x\0\0\0")})}),
     QStringLiteral("OSC decode error: not an address")},
};

} // namespace

// The function names each test after its case instead of its index, so a single case can be picked
// with a filter and keeps its name when others are inserted before it.
INSTANTIATE_TEST_SUITE_P(Datagrams, OscMalformed, testing::ValuesIn(malformedCases),
                         [](const testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

// Each level adds 20 bytes, a 16-byte header and the 4-byte element size, so 3000 levels around a
// 12-byte message make 60012 bytes. That still fits into one UDP datagram, so such depth can
// really arrive, and the decoder must not spend a stack frame with each level.
TEST(OscDecode, deeplyNestedBundlesDecodeWithoutExhaustingTheStack)
{
    QByteArray packet = OscMessage(QStringLiteral("/deep")).encoded();
    for (int depth = 0; depth < 3000; ++depth)
        packet = bundleOf({packet});
    const OscDecodeResult result = decodePacket(packet);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.messages, (QList<OscMessage>{OscMessage(QStringLiteral("/deep"))}));
}

// Values: display texts, equality and hashes

TEST(OscArgValue, displayTexts)
{
    struct Case {
        OscArg arg;
        QString text;
    };
    // A whole float keeps its ".0", so 120.0 cannot be mistaken for an integer. Other floats show
    // the shortest digits that give the same double back: 0.1 stays "0.1", while the
    // single-precision 0.1f, once widened, is a different number and shows all its digits. Text is
    // quoted, and a blob shows only its size.
    const Case cases[] = {
        {OscInt{42}, QStringLiteral("42")},
        {OscInt{-3}, QStringLiteral("-3")},
        {OscFloat{120.0}, QStringLiteral("120.0")},
        {OscFloat{-0.5}, QStringLiteral("-0.5")},
        {OscFloat{double(0.1f)}, QStringLiteral("0.10000000149011612")},
        {OscFloat{0.1}, QStringLiteral("0.1")},
        {OscString{QStringLiteral("Go+")}, QStringLiteral("\"Go+\"")},
        {OscBool{true}, QStringLiteral("true")},
        {OscBool{false}, QStringLiteral("false")},
        {OscBlob{QByteArray(12, 'x')}, QStringLiteral("<12 bytes>")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.arg.displayText(), c.text);
}

// For most kinds the tag follows from the kind alone, but a boolean's tag depends on its value,
// because that is all the wire carries of it.
TEST(OscArgValue, typeTags)
{
    EXPECT_EQ(OscArg(OscInt{1}).typeTag(), QStringLiteral("i"));
    EXPECT_EQ(OscArg(OscFloat{1}).typeTag(), QStringLiteral("f"));
    EXPECT_EQ(OscArg(OscString{}).typeTag(), QStringLiteral("s"));
    EXPECT_EQ(OscArg(OscBool{true}).typeTag(), QStringLiteral("T"));
    EXPECT_EQ(OscArg(OscBool{false}).typeTag(), QStringLiteral("F"));
    EXPECT_EQ(OscArg(OscBlob{}).typeTag(), QStringLiteral("b"));
}

// Arguments are joined to the address by single spaces, and without arguments no space is left at
// the end.
TEST(OscMessageValue, displayTextJoinsAddressAndArguments)
{
    EXPECT_EQ(OscMessage(QStringLiteral("/gma3/cmd"), {OscString{QStringLiteral("Go+")}}).displayText(),
              QStringLiteral("/gma3/cmd \"Go+\""));
    EXPECT_EQ(OscMessage(QStringLiteral("/bw/made"), {OscInt{3}, OscFloat{2}, OscBool{false}}).displayText(),
              QStringLiteral("/bw/made 3 2.0 false"));
    EXPECT_EQ(OscMessage(QStringLiteral("/bw/updated")).displayText(), QStringLiteral("/bw/updated"));
}

TEST(OscArgValue, equalityIsByKindAndValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN keeps its usual floating-point rule and differs even from itself, so an argument holding
    // it cannot be found again by comparison.
    EXPECT_NE(OscArg(OscFloat{nan}), OscArg(OscFloat{nan}));
    // The blobs are compared over their full length, beyond the zero byte inside them.
    EXPECT_EQ(OscArg(OscBlob{raw("ab\0c")}), OscArg(OscBlob{raw("ab\0c")}));
    EXPECT_NE(OscArg(OscBlob{raw("ab")}), OscArg(OscBlob{raw("ba")}));
    // The kind counts before the value: 1, 1.0, true and "1" are all different, just as they have
    // different type tags on the wire.
    EXPECT_NE(OscArg(OscInt{1}), OscArg(OscFloat{1.0}));
    EXPECT_NE(OscArg(OscInt{1}), OscArg(OscBool{true}));
    EXPECT_NE(OscArg(OscString{QStringLiteral("1")}), OscArg(OscInt{1}));
    EXPECT_EQ(OscArg(OscFloat{0.0}), OscArg(OscFloat{-0.0}));
    // The two zeros compare equal although their bits differ, so the hash must not be taken from
    // the raw bits. Equal values with unequal hashes would be lost in a QHash or QSet.
    EXPECT_EQ(qHash(OscArg(OscFloat{0.0})), qHash(OscArg(OscFloat{-0.0})));
    EXPECT_EQ(qHash(OscArg(OscBlob{raw("ab")})), qHash(OscArg(OscBlob{raw("ab")})));
}

TEST(OscMessageValue, equalWhenAddressAndArgumentsAreEqualInOrder)
{
    const OscMessage a(QStringLiteral("/x"), {OscInt{1}, OscString{QStringLiteral("s")}});
    const OscMessage same(QStringLiteral("/x"), {OscInt{1}, OscString{QStringLiteral("s")}});
    EXPECT_EQ(a, same);
    // Two messages built separately must hash alike, so the hash may depend only on address and
    // arguments, not on where the data is stored.
    EXPECT_EQ(qHash(a), qHash(same));
    // The same arguments in another order, a shorter list that matches as far as it goes, and
    // another address each make a different message.
    EXPECT_NE(a, OscMessage(QStringLiteral("/x"), {OscString{QStringLiteral("s")}, OscInt{1}}));
    EXPECT_NE(a, OscMessage(QStringLiteral("/x"), {OscInt{1}}));
    EXPECT_NE(a, OscMessage(QStringLiteral("/y"), {OscInt{1}, OscString{QStringLiteral("s")}}));
}
