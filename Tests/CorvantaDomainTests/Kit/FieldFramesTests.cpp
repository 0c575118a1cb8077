#include "CorvantaDomain/Kit/FieldFrames.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using fieldframes::MalformedFrame;
using fieldframes::Reader;

TEST(FieldFramesTests, FramesComeBackWholeHoweverTheBytesArrive) {
    std::vector<std::vector<std::string>> sent{
        {"run", "1", "/work space", "", std::string("a\0b\n12:x", 8)},
        {},
        {std::string(70000, 'z')},
    };
    std::string stream;
    for (const auto& fields : sent)
        stream += fieldframes::encode(fields);

    for (std::size_t piece : {std::size_t(1), std::size_t(7), stream.size()}) {
        Reader reader(1 << 20);
        std::vector<std::vector<std::string>> received;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.feed(std::string_view(stream).substr(at, piece));
            while (auto frame = reader.next())
                received.push_back(std::move(*frame));
        }
        EXPECT_EQ(received, sent) << "in pieces of " << piece;
        EXPECT_FALSE(reader.holdsPart());
    }
}

TEST(FieldFramesTests, AStreamThatIsNoFramesIsRefused) {
    for (const std::string& stream : {std::string("x\n"), std::string("012\n"), std::string("-1\n"),
                                      std::string("4\n9:ab"), std::string("3\n1ab"), std::string(30, '1'),
                                      std::string("2000\n")}) {
        Reader reader(1000);
        reader.feed(stream);
        EXPECT_THROW(reader.next(), MalformedFrame) << stream;
    }
}

} // namespace
} // namespace corvanta
