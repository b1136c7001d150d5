#include "soil_valuation/kind1/Protocol.h"

#include <charconv>

namespace kind1 {

void Protocol::append(const QString& line)
{
    text_ += line;
    text_ += QLatin1String("\r\n");
    ++lines_;
}

QStringList Protocol::lines() const
{
    QStringList list = text_.split(QStringLiteral("\r\n"));
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

void Protocol::clear()
{
    text_.clear();
    lines_ = 0;
}

void WriteProtocolLine(const QString& soilCode, const QString& text, Protocol* protocol)
{
    if (!protocol)
        return;
    if (soilCode == QLatin1String("0"))
        protocol->append(text);
    else
        protocol->append(QStringLiteral("Почва с кодом ") + soilCode + QStringLiteral(": ") + text);
}

ProtocolNumbers::ProtocolNumbers(const QLocale& locale)
    : decimalPoint_(locale.decimalPoint().isEmpty() ? QChar('.') : locale.decimalPoint().at(0))
{
}

QString ProtocolNumbers::operator()(double value) const
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    if (decimalPoint_ != QChar('.'))
        text.replace(QChar('.'), decimalPoint_);
    return text;
}

} // namespace kind1
