#include "phone/PhoneNumber.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PhoneNumber, NormalisedForTheSoftphone)
{
    const struct
    {
        QString written;
        QString dialled;
    } cases[] = {
        {u"+49 (0)171 1234567"_s, u"00491711234567"_s},
        {u"+49 0171 1234567"_s, u"00491711234567"_s},
        {u"0171 1234567"_s, u"01711234567"_s},
        {u"0049 89 123"_s, u"004989123"_s},
        {u"0049 (0) 89 123"_s, u"004989123"_s},
        {u"0049089123"_s, u"004989123"_s},
        {u"+420 123"_s, u"0042123"_s}, // a three-digit country code loses its own zero
        {u"089 (0)12 (0)34"_s, u"0891234"_s},
        {u"+1 2"_s, u"0012"_s}, // shorter than five characters: nothing to take out
        {u"0 0 0"_s, u"000"_s},
        {u"0000"_s, u"0000"_s},
        {u"00000"_s, u"0000"_s},
        {u"+49-171/1234567"_s, u"0049-171/1234567"_s}, // only blanks go, other separators stay
        {u"   "_s, u""_s},
        {u""_s, u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizePhoneNumber(c.written), c.dialled) << c.written.toStdString();
}
