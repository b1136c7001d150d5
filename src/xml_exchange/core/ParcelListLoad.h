#pragma once
// The load of one register parcel list ("ListForRating" of any recognised
// version, or "Ground_Rating") into the project's Parcels.
//
// The load runs on its own connection to the project file and reports
// through a Feedback: progress, the protocol lines, cancel. It never shows a
// window. The file is read once, on a thread of its own, while the parcels
// read so far are written in one open transaction: that reading checks the
// whole file (well-formedness, the encoding, the limits on entities and
// texts, the count of its parcels); no line of the file reaches the protocol
// before it has passed, and a malformed file ends with its error (line and
// column) alone and nothing stored. The load updates the parcels the project holds (found
// by the normalised cadastral number) and appends the others; every parcel
// is one statement, so no parcel is ever half written. A cancel stops before
// the next parcel and keeps the parcels finished so far; any other error
// ends the file with nothing of it stored.
#include <QSet>
#include <QString>
#include <optional>

#include "shell/data/ChangeHistory.h"

class Feedback;
class Tdm;

struct ParcelListLoadInput {
    QString projectPath; // the project file
    QString filePath; // the parcel list
    int kind = -1; // DetectParcelListKind of the file; -1: recognised here
    QSet<QString> kladrCodes; // the codes of the project's address tree
    bool isAdmin = false; // the user's right to change the project
};

struct ParcelListLoadResult {
    bool ok = false; // the file was read to its end (or until the cancel)
    bool canceled = false;
    QString error; // why the file was not loaded (refused, unreadable, malformed)
    int written = 0; // parcels stored
    int total = 0; // "Parcel" elements of the file
    TDateTime startTime = 0;
    TDateTime endTime = 0;
};

ParcelListLoadResult LoadParcelList(const ParcelListLoadInput& input, Feedback& feedback);

// The change-history row of a finished load ("tbLoadXML", the parcels
// stored); nothing when none was stored. Call it in the window thread, or
// from a worker (the row is then written by the window thread).
void RecordParcelListLoad(Tdm& module, const ParcelListLoadResult& result);

// Helpers of the load, exposed for their tests.
namespace parcel_list {
// "66:1:1020:5" -> "66:01:0001020:0005" by the one rule of a cadastral
// number (NormalizeCadastralText); empty when the text does not read.
QString NormalisedCadastralNumber(const QString& number);
// The 13-character settlement code of a KLADR text: its first 8 characters
// (region, district, town; a town inside a district counts for the district)
// and "00000".
QString SettlementKladr(const QString& text);
// A decimal number the way the list writes it ("." as the decimal point),
// read as the standard string-to-double conversion reads it (leading blanks
// skipped, the exponent included, the longest valid beginning); 0 for a
// blank text. None for a wrong value: a text that does not begin with a
// number, a number beyond the range of a double, or one written with a
// decimal comma.
std::optional<double> ListNumber(const QString& text);
} // namespace parcel_list
