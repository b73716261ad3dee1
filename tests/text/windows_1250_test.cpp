#include "text/windows_1250.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringDecoder>

#include <string>

#include "text/utf8.h"

namespace vokrin_text {
namespace {

// Every byte of the code page against Qt's own decoder (ICU's table), which shares no code with
// ours. The five bytes the code page leaves undefined are U+FFFD in ours, whatever Qt makes of
// them.
TEST(Windows1250, EveryByteDecodesAsAnIndependentDecoderDoes) {
    QStringDecoder qt("windows-1250");
    ASSERT_TRUE(qt.isValid()) << "this Qt has no Windows-1250 decoder to compare with";
    for (int byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        const char c = static_cast<char>(byte);
        const std::string ours = Windows1250ToUtf8(std::string_view(&c, 1));
        const bool undefined =
            byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98;
        if (undefined) {
            EXPECT_EQ(ours, kReplacementCharacter);
            continue;
        }
        const QString theirs = qt.decode(QByteArray(1, c));
        EXPECT_EQ(QString::fromStdString(ours), theirs)
            << "ours U+" << std::hex << DecodeUtf8(ours).code << ", Qt's U+"
            << (theirs.isEmpty() ? 0u : theirs.at(0).unicode());
    }
}

TEST(Windows1250, ATextDecodesByteByByte) {
    // "Žluťoučký kůň" as a language file of the station holds it.
    EXPECT_EQ(Windows1250ToUtf8("\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2"),
              "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88");
    EXPECT_EQ(Windows1250ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace vokrin_text
