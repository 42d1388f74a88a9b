#include "linein/input_card_advice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ps {
namespace {

TEST(InputCardAdvice, TheMessageSaysWhatWouldHelp) {
    const std::vector<std::string> noCard{"default", "null", "pulse"};
    const std::vector<std::string> withCard{"default", "null", "hw:CARD=PCH,DEV=0",
                                            "plughw:CARD=PCH,DEV=0", "sysdefault:CARD=PCH"};
    struct Case {
        const char* device;
        const std::vector<std::string>* listed;
        const char* key;
    };
    const Case cases[] = {
        // A raw device names the converting one, whatever else is there.
        {"hw:0", &withCard, "HwCardLineIn"},
        {"hw:CARD=PCH,DEV=0", &noCard, "HwCardLineIn"},
        // Nothing listed is a card: only connecting one helps.
        {"default", &noCard, "NoCardLineIn"},
        {"null", &noCard, "NoCardLineIn"},
        {"default", &withCard, "CardOpenLineIn"},
        {"plughw:CARD=PCH,DEV=0", &withCard, "CardOpenLineIn"},
        // The virtual card is not the sound system's.
        {"virtual:/tmp/side-a.wav", &noCard, "CardOpenLineIn"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(inputCardProblemKey(c.device, *c.listed), c.key) << c.device;
    }
}

}  // namespace
}  // namespace ps
