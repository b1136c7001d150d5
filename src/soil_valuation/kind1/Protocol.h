#pragma once
// The calculation protocol and the error protocol of the yield calculation:
// text lines ending with CR LF, optionally prefixed with the soil's code.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <vector>

namespace kind1 {

class ProtocolNumbers;

class Protocol {
public:
    void append(const QString& line);
    // "<label><number>" as one line, built in place.
    void appendNumber(QStringView label, double value, const ProtocolNumbers& numbers);
    void appendInt(QStringView label, int value);
    QString text() const;
    int lineCount() const { return lines_; }
    bool isEmpty() const { return lines_ == 0; }
    QStringList lines() const;
    void clear();

private:
    // The text in chunks of about a megabyte, so that a long protocol grows
    // without copying what it already holds.
    std::vector<QString> chunks_;
    int lines_ = 0;
    QString& tail();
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
    void appendTo(QString& out, double value) const;
    static QString Int(int value) { return QString::number(value); }

private:
    QChar decimalPoint_;
};

} // namespace kind1
