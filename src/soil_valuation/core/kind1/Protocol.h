#pragma once
// The calculation protocol and the error protocol of the yield calculation:
// text lines ending with CR LF, optionally prefixed with the soil's code.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>
#include <vector>

namespace kind1 {

class ProtocolNumbers;

class Protocol {
public:
    void append(QStringView line);
    // One line made of several pieces.
    void append(std::initializer_list<QStringView> pieces);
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
    std::vector<std::u16string> chunks_;
    int lines_ = 0;
    std::u16string& tail();
    void put(QStringView text);
    void endLine();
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
    // Writes the number as UTF-16 into out (at least 32 units); returns its length.
    int format(char16_t* out, double value) const;
    static QString Int(int value) { return QString::number(value); }

private:
    QChar decimalPoint_;
};

} // namespace kind1
