/* formula_test_support.h -- what the formula tests share: a fixture that
 * binds the module globals to the platform with the ISO-8859-1 map and
 * the default function names, and the two conversions as std::string
 * calls on the module's 1024-byte buffers. */
#ifndef TESTS_FORMULA_TEST_SUPPORT_H
#define TESTS_FORMULA_TEST_SUPPORT_H

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "convert/ods_tools.h"
#include "drivers/ods.h"
#include "platform/platform.h"
#include "xml/xml_tools.h"

namespace formula_test {

class FormulaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        IExec = platform::Exec();
        IDOS = platform::DOS();
        IUtility = platform::Utility();
        for (int c = 0; c < UCSMAP_SIZE; c++)
            ucsmap[c] = static_cast<uint32>(c);
        ReadFunctionTable("nonexistent");
    }
};

/* ODS attribute text to host text. */
inline std::string Import(const std::string &ods)
{
    char xbuf[XML_BUFSIZE] = {};
    char ibuf[XML_BUFSIZE];
    std::memset(ibuf, 'Z', sizeof(ibuf));
    std::strncpy(xbuf, ods.c_str(), XML_MAXTEXT);
    ConvertFormula(xbuf, ibuf, XML_BUFSIZE, 2);
    return ibuf;
}

/* Host text to ODS attribute text. */
inline std::string Export(const std::string &host)
{
    char xbuf[XML_BUFSIZE];
    char ibuf[XML_BUFSIZE] = {};
    std::memset(xbuf, 'Z', sizeof(xbuf));
    std::strncpy(ibuf, host.c_str(), XML_MAXTEXT);
    ConvertFormula(xbuf, ibuf, XML_BUFSIZE, 1);
    return xbuf;
}

struct Case {
    const char *input;
    const char *expected;
};

} // namespace formula_test

#endif
