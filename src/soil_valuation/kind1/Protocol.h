#pragma once
// The calculation protocol and the error protocol of the yield calculation:
// text lines ending with CR LF, optionally prefixed with the soil's code.
#include <QLocale>
#include <QString>
#include <QStringList>

namespace kind1 {

class Protocol {
public:
    void append(const QString& line);
    const QString& text() const { return text_; }
    int lineCount() const { return lines_; }
    bool isEmpty() const { return lines_ == 0; }
    QStringList lines() const;
    void clear();

private:
    QString text_;
    int lines_ = 0;
};

// Appends one line: the text alone when soilCode is "0", else
// "Почва с кодом <code>: <text>"; CR LF follows. A null protocol takes nothing.
void WriteProtocolLine(const QString& soilCode, const QString& text, Protocol* protocol);

// Numbers of protocol lines: the general floating-point form (up to 15
// significant digits) with the decimal separator of the given locale.
class ProtocolNumbers {
public:
    explicit ProtocolNumbers(const QLocale& locale = QLocale());
    QString operator()(double value) const;
    static QString Int(int value) { return QString::number(value); }

private:
    QChar decimalPoint_;
};

} // namespace kind1
