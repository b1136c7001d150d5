#pragma once
// Free helper functions shared by every part of the program: the message box,
// cadastral numbers, the display formats of costs, SQL text quoting, the small
// queries, and the recognition of
// register XML parcel lists. Helpers over datasets and grids live with the
// dataset layer and the grid.
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>

// ---- Message box ---------------------------------------------------------

inline constexpr int MB_OK = 0;
inline constexpr int MB_YESNO = 4;
inline constexpr int MB_ICONSTOP = 16;
inline constexpr int MB_ICONQUESTION = 32;
inline constexpr int MB_ICONINFORMATION = 64;
// The four styles the program uses.
inline constexpr int MSG_ERROR = MB_ICONSTOP | MB_OK; // 16
inline constexpr int MSG_INFO = MB_ICONINFORMATION | MB_OK; // 64
inline constexpr int MSG_QUESTION = MB_ICONQUESTION | MB_YESNO; // 36
inline constexpr int MSG_STOP_YESNO = MB_ICONSTOP | MB_YESNO; // 20
// Buttons returned.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows the text to the user, its first letter a capital one, and returns
// the button pressed (IDOK, IDYES, IDNO) through the handler the program
// installs (the window program installs modal message boxes, see
// shell/forms/MessageBoxes.h; tests answer through their own). Without a handler the text is written to the error stream and
// the answer is IDOK, or IDNO for a question. Only the user-interface thread
// asks: called from any other thread it asks nobody, logs the text and gives
// the same answers at once (a job returns its error or its question in its
// JobResult instead).
int ShowMessageBox(const QString& text, int flags);

// While the program ends at the system's request (a shutdown, the session
// ending) nobody answers: from `KeepMessagesForNextStart(true)` on, a
// message is kept in the user's settings instead of shown, and a question is
// answered "no" without being asked. The next start shows what was kept
// (TakeMessagesKeptForNextStart).
void KeepMessagesForNextStart(bool keep);
QStringList TakeMessagesKeptForNextStart();

// Installs the function (text, flags) -> button that answers ShowMessageBox;
// an empty function removes it.
using MessageBoxHandler = std::function<int(const QString& text, int flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// ---- Cadastral numbers ---------------------------------------------------

// The four numbers of a cadastral number ("region:district:block:parcel").
using CadastralParts = std::array<unsigned, 4>;

// Reads a cadastral number as typed ("77:1:123:5"): four decimal numbers
// separated by colons; blanks before each number and a "+" sign are allowed,
// each colon must follow its number at once, text after the fourth number is
// ignored. A negative number, a number above 2147483647, a missing number or
// a missing colon give no result.
std::optional<CadastralParts> ReadCadastralNumber(const QString& text);

// "%02d:%02d:%07d:%04d": the normalised form stored in Parcels.CadastralNo.
QString FormatCadastralNumber(const CadastralParts& parts);

// Read and format in one step; no result when the text does not read.
std::optional<QString> NormalizeCadastralText(const QString& text);

// The parts of the normalised number (the one rule of ReadCadastralNumber),
// zero-padded to 2, 2, 7 and 4 digits. When the text does not read, parts
// are left as they were and false is returned. "12:5:123:7" gives 12, 05,
// 0000123, 0007.
bool NormalizeCadastralNumber(const QString& text, std::array<QString, 4>& parts);

// ---- Display formats of costs ---------------------------------------------

struct CostDisplayFormats {
    QString specificValue; // from the setting "LenSCCost"
    QString cost; // from the setting "LenCost"
};

// "0." + n zeros + ";-0." + n zeros + ";" + ("-" when dashForZero, else "#");
// n below 1 gives one zero, above 15 is taken as 15.
QString MakeCostDisplayFormat(int decimals, bool dashForZero);
// Both formats of the project (a setting that cannot be read gives no decimals,
// as the cost columns then have).
CostDisplayFormats MakeCostDisplayFormats(const QSqlDatabase& db, bool dashForZero);

// ---- SQL text -------------------------------------------------------------

// Doubles every apostrophe, for a string literal in SQL text.
QString QuoteSQLText(const QString& text);

// Prepares a column caption for the grid's multi-line header: once a line
// has reached `width` characters and holds a blank, its last blank becomes
// the header line break "||". A caption without blanks stays whole; the last
// character is never a break point.
QString WrapCaption(const QString& text, int width);

// A header caption on one line, for a list, a message or a protocol: a word
// broken at a header line break ("Исклю-||чение", "Исклю-\r\nчение", or
// one already read as a blank, "Исклю- чение") is joined again, every other
// break ("||", CR LF, LF) is a blank.
QString OneLineCaption(const QString& caption);

// ---- Small queries --------------------------------------------------------

// The land-use units (ID, Name) whose KLADR code matches the LIKE pattern
// (KLADRToLikePattern of a code), by name. An empty pattern gives none.
// Throws DatabaseError.
QList<QPair<QString, int>> LoadZors(const QSqlDatabase& db, const QString& kladrLikePattern);

// Condition on ZorPochvy.ZorID for the soil varieties of one land-use unit,
// of every unit of a district or of the whole region, with its bound values.
struct ZorCondition {
    QString sql; // e.g. "ZorID = :zorId"; refer to ZorPochvy.ZorID
    QList<QPair<QString, QVariant>> bindings;
    bool noUnitChosen = false; // the condition selects nothing
};
// A 13-character code with zorId 0: a region code (characters 3 to 13 all
// "0") selects every unit, any other code the units whose KLADR begins with
// its first five characters. Otherwise zorId > 0 selects that unit, and
// anything else selects nothing (noUnitChosen).
ZorCondition MakeZorCondition(int zorId, const QString& kladr);

// ---- Register XML parcel lists ---------------------------------------------

