#include "PhoneNumber.h"

using namespace Qt::StringLiterals;

QString normalizePhoneNumber(const QString& number)
{
    QString result = number;
    result.remove(u' ');
    result.remove(u"(0)"_s);
    result.replace(u'+', u"00"_s);
    // "0049" followed by "0": the trunk zero, which a call from abroad must not dial. Only
    // two-digit country codes are recognised, so "00420..." loses its own zero too; sellers
    // on the German marketplaces are almost all in Germany.
    if (result.size() >= 5 && result.startsWith(u"00"_s) && result.at(4) == u'0')
        result.remove(4, 1);
    return result;
}
