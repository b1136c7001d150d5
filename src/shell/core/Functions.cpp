#include "shell/Functions.h"
#include "platform/ProjectFileGuard.h"
#include "platform/Registry.h"

#include <cstdio>

#include "shell/Database.h"
#include "shell/ProjectSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

// ---- Message box ---------------------------------------------------------

namespace {

QMutex handlerMutex;
MessageBoxHandler messageBoxHandler;
bool keepForNextStart = false;

// The user's setting that keeps the messages of an end the system asked for.
const QString kKeptMessages = QStringLiteral("MessagesOfLastEnd");
const QChar kKeptSeparator = QChar(0x1E); // a record separator: no message holds it

} // namespace

void KeepMessagesForNextStart(bool keep)
{
    QMutexLocker lock(&handlerMutex);
    keepForNextStart = keep;
}

QStringList TakeMessagesKeptForNextStart()
{
    const QString kept = ReadUserRegistryValue(kKeptMessages);
    if (kept.isEmpty())
        return {};
    DeleteUserRegistryValue(kKeptMessages);
    return kept.split(kKeptSeparator, Qt::SkipEmptyParts);
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    messageBoxHandler = std::move(handler);
}

int ShowMessageBox(const QString& message, int flags)
{
    // A cause said alone ("файл проекта заменён ...") is a sentence here.
    QString text = message;
    if (!text.isEmpty() && text.front().isLower())
        text.front() = text.front().toUpper();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // A worker never waits for the window thread (which may be waiting
        // for it): a job returns its error or question in its result.
        qWarning().noquote() << "ShowMessageBox called off the window thread:" << text;
        return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
    }
    MessageBoxHandler handler;
    {
        QMutexLocker lock(&handlerMutex);
        handler = messageBoxHandler;
        if (keepForNextStart) {
            if ((flags & 0x0F) == MB_YESNO)
                return IDNO;
            const QString kept = ReadUserRegistryValue(kKeptMessages);
            WriteUserRegistryValue(kKeptMessages, kept.isEmpty() ? text : kept + kKeptSeparator + text);
            return IDOK;
        }
    }
    if (handler)
        return handler(text, flags);
    // No windows joined to this process (a tool, a test): the text goes to
    // the error stream and a question is refused.
    qWarning().noquote() << text;
    return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

// ---- Cadastral numbers ---------------------------------------------------

namespace {

constexpr unsigned kMaxPart = 2147483647u;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Reads the decimal digits at pos (at least one); false on none or overflow.
bool readDigits(const QString& text, qsizetype& pos, unsigned& value)
{
    const qsizetype start = pos;
    unsigned long long v = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        v = v * 10 + static_cast<unsigned>(text[pos].unicode() - u'0');
        if (v > kMaxPart)
            return false;
        ++pos;
    }
    value = static_cast<unsigned>(v);
    return pos > start;
}

} // namespace

std::optional<CadastralParts> ReadCadastralNumber(const QString& text)
{
    CadastralParts parts{};
    qsizetype pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != u':')
                return std::nullopt;
            ++pos;
        }
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        if (pos < text.size() && text[pos] == u'+')
            ++pos;
        if (!readDigits(text, pos, parts[static_cast<size_t>(i)]))
            return std::nullopt;
    }
    return parts;
}

QString FormatCadastralNumber(const CadastralParts& parts)
{
    // Checked on every post of a parcel: the digits written by hand, each
    // part padded with zeros to 2, 2, 7 and 4 digits.
    static constexpr int widths[4] = {2, 2, 7, 4};
    char16_t text[48];
    int n = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0)
            text[n++] = u':';
        char16_t digits[10];
        int d = 0;
        unsigned v = parts[i];
        do {
            digits[d++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int pad = widths[i] - d; pad > 0; --pad)
            text[n++] = u'0';
        while (d > 0)
            text[n++] = digits[--d];
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

std::optional<QString> NormalizeCadastralText(const QString& text)
{
    const auto parts = ReadCadastralNumber(text);
    if (!parts)
        return std::nullopt;
    return FormatCadastralNumber(*parts);
}

bool NormalizeCadastralNumber(const QString& text, std::array<QString, 4>& parts)
{
    const std::optional<QString> normalised = NormalizeCadastralText(text);
    if (!normalised)
        return false;
    const QStringList pieces = normalised->split(u':');
    for (size_t i = 0; i < 4; ++i)
        parts[i] = pieces[qsizetype(i)];
    return true;
}

// ---- Display formats of costs ---------------------------------------------

QString MakeCostDisplayFormat(int decimals, bool dashForZero)
{
    const QString zeros(std::clamp(decimals, 1, 15), u'0');
    return QStringLiteral("0.") + zeros + QStringLiteral(";-0.") + zeros + u';' + (dashForZero ? u'-' : u'#');
}

CostDisplayFormats MakeCostDisplayFormats(const QSqlDatabase& db, bool dashForZero)
{
    // A setting that cannot be read shows no decimals, as the cost columns round them (the pages say why).
    return {MakeCostDisplayFormat(ReadLenSCCostSetting(db).value.value_or(0), dashForZero),
            MakeCostDisplayFormat(ReadLenCostSetting(db).value.value_or(0), dashForZero)};
}

// ---- SQL text -------------------------------------------------------------

QString QuoteSQLText(const QString& text)
{
    QString out = text;
    out.replace(u'\'', QStringLiteral("''"));
    return out;
}

// ---- Small queries --------------------------------------------------------

namespace {

[[noreturn]] void queryFailed(const QSqlQuery& query)
{
    throw DatabaseError(SqlErrorText(query.lastError()));
}

} // namespace

QList<QPair<QString, int>> LoadZors(const QSqlDatabase& db, const QString& kladrLikePattern)
{
    QList<QPair<QString, int>> items;
    if (kladrLikePattern.isEmpty())
        return items;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT ID, Name FROM Zors WHERE KLADR LIKE :pattern ORDER BY Name"));
    query.bindValue(QStringLiteral(":pattern"), kladrLikePattern);
    if (!query.exec())
        queryFailed(query);
    while (query.next())
        items.append({query.value(1).toString(), query.value(0).toInt()});
    return items;
}

ZorCondition MakeZorCondition(int zorId, const QString& kladr)
{
    ZorCondition c;
    if (kladr.size() == 13 && zorId == 0) {
        bool regionCode = true;
        for (qsizetype i = 2; i < 13; ++i)
            regionCode = regionCode && kladr[i] == u'0';
        if (regionCode) {
            c.sql = QStringLiteral("ZorPochvy.ZorID <> 0");
        } else {
            c.sql = QStringLiteral("ZorPochvy.ZorID IN (SELECT ID FROM Zors WHERE KLADR LIKE :district)");
            c.bindings.append({QStringLiteral(":district"), kladr.left(5) + u'%'});
        }
    } else if (zorId > 0) {
        c.sql = QStringLiteral("ZorPochvy.ZorID = :zorId");
        c.bindings.append({QStringLiteral(":zorId"), zorId});
    } else {
        c.sql = QStringLiteral("1 = 0"); // no unit chosen: no rows, even for rows without a unit
        c.noUnitChosen = true;
    }
    return c;
}

// ---- Register XML parcel lists ---------------------------------------------

QString WrapCaption(const QString& text, int width)
{
    QString s = text;
    int count = 0;
    qsizetype blank = -1;
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == u' ')
            blank = i;
        ++count;
        if (count >= width && blank >= 0) {
            s.replace(blank, 1, QStringLiteral("||"));
            i = blank + 1; // the loop goes on with the character after "||"
            count = 0;
            blank = -1;
        }
    }
    return s;
}

QString OneLineCaption(const QString& caption)
{
    QString s = caption;
    s.replace(QLatin1String("||"), QLatin1String("\n"));
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\n') {
            out += s[i];
            continue;
        }
        const bool brokenWord = out.size() >= 2 && out.back() == u'-' && out[out.size() - 2].isLetter()
            && i + 1 < s.size() && s[i + 1].isLetter();
        if (brokenWord)
            out.chop(1);
        else
            out += u' ';
    }
    // A break already read as a blank ("Кадаст- ровый").
    for (qsizetype i = 1; i + 2 < out.size(); ++i)
        if (out[i] == u'-' && out[i + 1] == u' ' && out[i - 1].isLetter() && out[i + 2].isLetter())
            out.remove(i, 2);
    return out;
}
