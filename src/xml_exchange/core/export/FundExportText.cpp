// The text of the data-fund documents: escaping, numbers, the formula and
// the sections every document is made of.
#include "xml_exchange/export/FundExport.h"

#include "platform/PublishedNumber.h"

#include <charconv>
#include <cmath>

namespace {

// <name>text</name>, the text already escaped.
void element(std::string& out, const char* name, const std::string& text)
{
    out += '<';
    out += name;
    out += '>';
    out += text;
    out += "</";
    out += name;
    out += '>';
}

// Writes a start tag without attributes. Elements with attributes are built by hand instead:
// "<Name", calls of attribute, then the closing bracket. Nothing checks the nesting, so each open
// needs its close with the same name in the right order.
void open(std::string& out, const char* name)
{
    out += '<';
    out += name;
    out += '>';
}

void close(std::string& out, const char* name)
{
    out += "</";
    out += name;
    out += '>';
}

// A blank, name="value" (the value already escaped).
void attribute(std::string& out, const char* name, const std::string& value, char before = ' ')
{
    // The character before the name is a parameter because WriteFdAnalog separates its ID_Factor
    // with a tab, while the other calls keep the blank.
    out += before;
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// An invalid date becomes an empty text, so the element or attribute is still written, but with
// nothing in it.
std::string date(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")).toStdString() : std::string();
}

// A text of the requisites: trimmed and escaped.
std::string dialog(const QString& text)
{
    return FdEscape(text.trimmed());
}

// Keeps the end of a long id and leaves one of twelve characters or fewer as it is. For example,
// "00123456789012" has fourteen characters and becomes "123456789012".
std::string lastTwelve(const QString& id)
{
    return (id.size() > 12 ? id.right(12) : id).toStdString();
}

// Finds the first label with the code, or null when there is none. The pointer leads into
// factor.labels, so it holds only while that vector is left unchanged.
const FdLabel* labelOf(const FdFactor& factor, int code)
{
    for (const FdLabel& l : factor.labels)
        if (l.code == code)
            return &l;
    return nullptr;
}

// The number of an "FF<id>" / "FI<id>" name; none for another name.
std::optional<qint64> columnNumber(const QString& name)
{
    // Three characters are the least a valid name can have: the two-letter prefix and one digit. A
    // shorter name is refused before the prefix is looked at.
    if (name.size() < 3 || !(name.startsWith(QLatin1String("FF")) || name.startsWith(QLatin1String("FI"))))
        return std::nullopt;
    bool ok = false;
    // The whole rest must be a number: "FF12" gives 12, while "FF12a" clears ok and gives none.
    // Leading zeros are lost in the conversion.
    const qint64 id = name.mid(2).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A value an element can carry: present and a number the documents can
// publish.
bool usable(const std::optional<double>& v)
{
    // The order matters: an empty optional stops the test before it is dereferenced.
    return v && PublishedCell(*v);
}

// The text of a figure: the checks before the element (usable, the model's
// coefficients and labels) let only publishable ones come this far, so a
// refusal here is a fault of the run, never a "0".
std::string figure(const std::optional<std::string>& text)
{
    // value() throws std::bad_optional_access on an empty optional, so a refused figure ends the
    // writing with an exception.
    return text.value();
}

// The name of a factor in the list of missing values, for a person to read: "фактор F12 (name)",
// or just "фактор F12" when the factor has no name.
QString factorValueName(const FdFactor& f)
{
    const QString name = QStringLiteral("фактор F") + f.id;
    return f.name.isEmpty() ? name : name + QStringLiteral(" (") + f.name + u')';
}

} // namespace

// Escapes for element text and attribute values alike, so both quotes are replaced as well as the
// brackets and the ampersand. Characters XML cannot hold are dropped without a trace. The result
// is UTF-8; for example, a<b becomes a&lt;b.
std::string FdEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A character outside the basic plane takes two UTF-16 units. The pair is copied whole
        // here, before the test below, which would otherwise drop each half as a lone surrogate.
        // The increment inside the index steps over the low half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        // What XML forbids: controls other than tab, line feed and carriage
        // return, lone surrogates, U+FFFE and U+FFFF.
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Each source character is replaced in a single pass, so the ampersand of a reference just
        // written is not escaped again.
        switch (u) {
        // Tabs and line ends as references: a parser turns them into blanks
        // inside an attribute and a carriage return into a line feed.
        case u'\t': out += QLatin1String("&#9;"); break;
        case u'\n': out += QLatin1String("&#10;"); break;
        case u'\r': out += QLatin1String("&#13;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out.toStdString();
}

// A shortcut for plain ASCII, which is copied without a conversion. The first byte that needs
// attention sends the entire text through the QString overload, so the rules for escaping and
// dropping live there alone.
std::string FdEscape(std::string_view utf8)
{
    for (const char ch : utf8) {
        // char may be signed, and then a byte from 0x80 up would be negative. The cast makes both
        // comparisons below work on 0 to 255.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x80 || ch == '<' || ch == '>' || ch == '&' || ch == '\'' || ch == '"')
            return FdEscape(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    }
    return std::string(utf8);
}

int FdQualitativeCode(double value)
{
    // Rounds to the nearest whole number with halves going up: 2.5 gives 3 and -2.5 gives -2.
    const double v = std::floor(value + 0.5);
    // The test is written as a negation so that NaN, which fails every comparison, also ends in 0.
    // Converting a double outside the range of int is undefined behaviour, so the range is checked
    // first. Both bounds are exclusive: 2147483647 itself gives 0.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return 0;
    return int(v);
}

// With factors FF12 and FI7 and coefficients 5, 2 and 3, aspCode 1 gives "УПКС = 5+2*F12+3*F7", 2
// gives "УПКС = 5*F12^2*F7^3" and 3 gives "УПКС = 5*EXP(2*F12+3*F7)". Another code leaves the free
// term alone. A coefficient that cannot be published throws through figure.
QString FdFormula(const FdSubgroup& s)
{
    auto num = [](double v) { return QString::fromStdString(figure(PublishedSignificant(v))); };
    // Drops the second character of the column name, so both FF12 and FI12 become F12, the form
    // WriteFdFactorList uses in Name_Factor.
    auto name = [](const QString& column) { return column.size() > 1 ? column.left(1) + column.mid(2) : column; };
    QString f = QStringLiteral("УПКС = ") + num(s.coefficients.empty() ? 0.0 : s.coefficients[0]);
    if (s.aspCode == 3)
        f += QStringLiteral("*EXP(");
    // coefficients[0] is the free term, so factor k goes with coefficient k + 1. The loop stops at
    // the shorter of the two lists, and a factor without a coefficient does not appear in the
    // formula.
    for (qsizetype k = 0; k < s.modelFactors.size() && std::size_t(k + 1) < s.coefficients.size(); ++k) {
        const QString c = num(s.coefficients[std::size_t(k + 1)]);
        const QString n = name(s.modelFactors[k]);
        switch (s.aspCode) {
        case 1: f += u'+' + c + u'*' + n; break;
        case 2: f += u'*' + n + u'^' + c; break;
        // The first term follows the opening bracket directly, so only later terms get a plus.
        case 3: f += (k > 0 ? QStringLiteral("+") : QString()) + c + u'*' + n; break;
        default: break;
        }
    }
    if (s.aspCode == 3)
        f += u')';
    return f;
}

// Splits a full name at blanks into at most three parts, in the order they were typed. Runs of
// blanks count as one, parts that are not there stay empty, and words after the third are dropped.
std::array<QString, 3> SplitFIO(const QString& fullName)
{
    std::array<QString, 3> parts;
    // A text of several lines is not taken for one person's name and gives three empty parts. The
    // test comes before trimming, so a line end at the very end counts too.
    if (fullName.isEmpty() || fullName.contains(u'\n') || fullName.contains(u'\r'))
        return parts;
    std::size_t n = 0;
    for (const QString& piece : fullName.trimmed().split(u' ', Qt::SkipEmptyParts)) {
        if (n == parts.size())
            break;
        parts[n++] = piece;
    }
    return parts;
}

// Appends the complete General_Information section. The order of the calls is the order of the
// elements in the document. context.requisites is dereferenced at once and must not be null.
void WriteFdGeneralInformation(std::string& out, const FdSectionContext& context)
{
    const FdRequisites& r = *context.requisites;
    open(out, "General_Information");
    open(out, "RegionsRF");
    element(out, "RegionRF", context.regionCode.toStdString());
    close(out, "RegionsRF");
    open(out, "Contract_Evaluation");
    open(out, "Details");
    element(out, "Date_Doc", date(r.dateDoc));
    element(out, "N_Doc", dialog(r.nDoc));
    // The name is left out altogether when it is blank, whereas the number and the dates around it
    // keep their elements even when empty. The patronymics below are treated like the name.
    if (!r.nameDoc.trimmed().isEmpty())
        element(out, "Name", dialog(r.nameDoc));
    open(out, "Duration");
    element(out, "Started", date(r.started));
    element(out, "Stopped", date(r.stopped));
    close(out, "Duration");
    close(out, "Details");
    open(out, "Customer");
    element(out, "Name", dialog(r.customerName));
    element(out, "Code_OGRN", dialog(r.customerOGRN));
    element(out, "Address", dialog(r.customerAddress));
    close(out, "Customer");
    open(out, "Administrant");
    // Administrant holds exactly one of the two forms, and the fields of the other form are
    // ignored even if they are filled in.
    if (r.juridic) {
        open(out, "Juridic");
        element(out, "Name", dialog(r.juridicName));
        element(out, "Code_OGRN", dialog(r.juridicOGRN));
        element(out, "Address", dialog(r.juridicAddress));
        close(out, "Juridic");
    } else {
        open(out, "Individual");
        open(out, "FIO");
        element(out, "Surname", dialog(r.individualSurname));
        element(out, "First", dialog(r.individualFirst));
        if (!r.individualPatronymic.trimmed().isEmpty())
            element(out, "Patronymic", dialog(r.individualPatronymic));
        close(out, "FIO");
        element(out, "Address", dialog(r.individualAddress));
        close(out, "Individual");
    }
    close(out, "Administrant");
    close(out, "Contract_Evaluation");
    out += "<Report_Details";
    attribute(out, "Date", date(r.reportDate));
    attribute(out, "Number", dialog(r.reportNumber));
    out += '>';
    open(out, "Appraisers");
    for (const FdAppraiser& a : r.appraisers) {
        open(out, "Appraiser");
        open(out, "FIO");
        element(out, "Surname", dialog(a.surname));
        element(out, "First", dialog(a.first));
        if (!a.patronymic.trimmed().isEmpty())
            element(out, "Patronymic", dialog(a.patronymic));
        close(out, "FIO");
        element(out, "Name_Org", dialog(a.organisation));
        close(out, "Appraiser");
    }
    close(out, "Appraisers");
    close(out, "Report_Details");
    close(out, "General_Information");
}

// Writes a flat list: a group with subgroups is represented by them and has no entry of its own.
// Without groups the whole section is left out, not written empty.
void WriteFdGroupList(std::string& out, const std::vector<FdGroup>& groups)
{
    if (groups.empty())
        return;
    auto entry = [&out](const QString& id, const QString& name) {
        open(out, "Group_Real_Estate");
        element(out, "ID_Group", lastTwelve(id));
        element(out, "Name_Group", FdEscape(name));
        close(out, "Group_Real_Estate");
    };
    open(out, "Groups_Real_Estates");
    for (const FdGroup& g : groups) {
        if (g.subgroups.empty())
            entry(g.idGroup, g.name);
        // The id of a subgroup is moved up by 3000, so subgroup 7 is listed as 3007. A reference
        // to a subgroup elsewhere in the document has to use the same number.
        for (const FdSubgroup& s : g.subgroups)
            entry(QString::number(s.id + 3000), s.name);
    }
    close(out, "Groups_Real_Estates");
}

void WriteFdFactorList(std::string& out, const std::vector<FdFactor>& factors)
{
    open(out, "Evaluative_Factors");
    // Without factors the list still gets one entry, a fixed numeric factor with Id_Factor 0. The
    // loop below then has nothing to add.
    if (factors.empty()) {
        out += "<Evaluative_Factor Id_Factor=\"0\" Type=\"2\">";
        element(out, "Name_Factor", FdEscape(QStringLiteral("_Кадастровая стоимость предыдущего тура")));
        element(out, "Name_Factor_Desc", FdEscape(QStringLiteral("Кадастровая стоимость предыдущего тура")));
        element(out, "Quantitative_Dimension", FdEscape(QStringLiteral("руб.")));
        close(out, "Evaluative_Factor");
    }
    for (const FdFactor& f : factors) {
        out += "<Evaluative_Factor";
        attribute(out, "Id_Factor", FdEscape(f.id));
        attribute(out, "Type", f.numeric ? "2" : "1");
        out += '>';
        element(out, "Name_Factor", FdEscape(QStringLiteral("F") + f.id));
        element(out, "Name_Factor_Desc", FdEscape(f.name));
        // The content follows the Type written above: a numeric factor carries its unit, any other
        // the list of its labels, whose ids WriteFdRealEstate refers to.
        if (f.numeric) {
            element(out, "Quantitative_Dimension", FdEscape(f.unit));
        } else {
            open(out, "QualitativeValues");
            for (const FdLabel& l : f.labels) {
                open(out, "QualitativeValue");
                element(out, "Qualitative_Id", FdEscape(l.id));
                element(out, "Qualitative_Value", FdEscape(l.value));
                close(out, "QualitativeValue");
            }
            close(out, "QualitativeValues");
        }
        close(out, "Evaluative_Factor");
    }
    close(out, "Evaluative_Factors");
}

QStringList WriteFdRealEstate(std::string& out, const FdSectionContext& context, const QString& idGroup,
                              const QString& groupCode, bool withCost, const std::vector<const FdFactor*>& factorsOf,
                              const FdParcel& p)
{
    QStringList missing;
    if (withCost && !usable(p.specificCost))
        missing << QStringLiteral("УПКС");
    if (!usable(p.area))
        missing << QStringLiteral("площадь");
    // A list of values shorter than the factors counts as missing values, which also keeps the
    // later reads by index within bounds.
    for (std::size_t i = 0; i < factorsOf.size(); ++i)
        if (i >= p.factorValues.size() || !usable(p.factorValues[i]))
            missing << factorValueName(*factorsOf[i]);
    // Everything is checked before the first character is appended, so a refused parcel cannot
    // leave half an element in out.
    if (!missing.isEmpty())
        return missing;

    out += "<Real_Estate";
    attribute(out, "ID_Group", lastTwelve(idGroup));
    out += '>';
    // This text, razrIspDoc and elaboration go in as they are, so the parcel must bring them
    // already escaped.
    element(out, "CadastralNumber", p.cadastralNo);
    element(out, "Type", "002001001000");
    if (withCost) {
        out += "<Specific_CadastralCost";
        attribute(out, "Value", figure(PublishedFixed(*p.specificCost, context.costDecimals)));
        attribute(out, "Unit", "1002");
        out += " />";
    }
    element(out, "Area", figure(PublishedFixed(*p.area, 2)));
    out += "<Category Name=\"003001000000\" />";
    out += "<Utilization";
    // The same text is written twice below, as Note inside Location and as AnotherLocation after
    // it.
    const std::string& note = p.elaboration;
    attribute(out, "Name_doc", p.razrIspDoc);
    attribute(out, "Name", FdEscape(groupCode));
    out += " />";
    open(out, "Location");
    element(out, "Region", context.regionCode.toStdString());
    element(out, "Note", note);
    close(out, "Location");
    element(out, "AnotherLocation", note);
    element(out, "Date_valuation", date(context.requisites->dateValuation));
    if (!factorsOf.empty()) {
        open(out, "Evaluative_Factors");
        for (std::size_t i = 0; i < factorsOf.size(); ++i) {
            const FdFactor& f = *factorsOf[i];
            // The value is dereferenced without a test because the check above returned if any
            // factor had none.
            const double v = *p.factorValues[i];
            out += "<Evaluative_Factor";
            attribute(out, "ID_Factor", FdEscape(f.id));
            out += '>';
            if (f.numeric) {
                element(out, "Quantitative_Value", figure(PublishedSignificant(v)));
            } else if (const FdLabel* l = labelOf(f, FdQualitativeCode(v))) {
                // The parcel refers to the label by its id; the text of the label is in the factor
                // list. A code that has no label leaves the element with its ID_Factor only.
                element(out, "Qualitative_Id", FdEscape(l->id));
            }
            close(out, "Evaluative_Factor");
        }
        close(out, "Evaluative_Factors");
    }
    close(out, "Real_Estate");
    return {};
}

// Works like WriteFdRealEstate: either the whole Object_Analog is appended and the list is empty,
// or out stays untouched and the missing values are named.
QStringList WriteFdAnalog(std::string& out, const FdSectionContext& context, const FdSubgroup& subgroup,
                          const std::vector<FdFactor>& factors, const FdAnalog& a)
{
    // The factor-list entry of each model factor the element carries.
    std::vector<std::pair<std::size_t, const FdFactor*>> carried;
    for (qsizetype k = 0; k < subgroup.modelFactors.size(); ++k) {
        const std::optional<qint64> number = columnNumber(subgroup.modelFactors[k]);
        // A model column that is not named FF or FI plus a number is passed over, and so is one
        // whose id is not in the factor list. Neither is reported as missing.
        if (!number)
            continue;
        const QString id = QString::number(*number);
        for (const FdFactor& f : factors)
            if (!f.id.isEmpty() && f.id == id) {
                // The position in the model is kept with the factor because a.values is indexed by
                // it. If the first of two columns is passed over, the single entry carries index 1
                // and reads a.values[1]. The pointer leads into factors, which must outlive it.
                carried.emplace_back(std::size_t(k), &f);
                break;
            }
    }
    QStringList missing;
    if (!usable(a.area))
        missing << QStringLiteral("площадь");
    if (!usable(a.cost))
        missing << QStringLiteral("цена");
    for (const auto& [k, factor] : carried)
        if (k >= a.values.size() || !usable(a.values[k]))
            missing << factorValueName(*factor);
    if (!missing.isEmpty())
        return missing;

    open(out, "Object_Analog");
    element(out, "Type", "002001001000");
    element(out, "Area", figure(PublishedFixed(*a.area, 2)));
    element(out, "Source", FdEscape(a.source));
    out += "<Cost";
    attribute(out, "Value", figure(PublishedFixed(*a.cost, context.costDecimals)));
    attribute(out, "Unit", "1002");
    out += " />";
    out += "<Category Name=\"003001000000\" />";
    open(out, "Location");
    element(out, "Region", context.regionCode.toStdString());
    close(out, "Location");
    open(out, "Evaluative_Factors");
    for (const auto& [k, factor] : carried) {
        const double v = *a.values[k];
        out += "<Evaluative_Factor";
        attribute(out, "ID_Factor", factor->id.toStdString(), '\t');
        out += '>';
        if (factor->numeric) {
            element(out, "Factor_Origin_Value", figure(PublishedSignificant(v)));
        } else if (const FdLabel* l = labelOf(*factor, FdQualitativeCode(v))) {
            // An analog carries the text of the label, whereas a parcel carries its id.
            element(out, "Factor_Origin_Value", FdEscape(l->value));
        }
        close(out, "Evaluative_Factor");
    }
    close(out, "Evaluative_Factors");
    close(out, "Object_Analog");
    return {};
}

// Lists the factors used in the model, in the order of the factor list and not of the model, so a
// factor named by two columns still appears once.
void WriteFdModelFactors(std::string& out, const FdSubgroup& subgroup, const std::vector<FdFactor>& factors)
{
    for (const FdFactor& f : factors) {
        const QString shortName = QStringLiteral("F") + f.id;
        bool inModel = false;
        // The comparison is by text: FF12 loses its second character and is matched with "F" plus
        // the id. The size test keeps an empty or one-letter column from matching.
        for (const QString& column : subgroup.modelFactors)
            inModel = inModel || (column.size() > 1 && column.left(1) + column.mid(2) == shortName);
        if (!inModel)
            continue;
        out += "<Evaluative_Factor_Modelling";
        attribute(out, "Id_factor", FdEscape(f.id));
        // A numeric factor needs no table of label values, so its element is closed at once.
        if (f.numeric) {
            out += " />";
            continue;
        }
        out += '>';
        open(out, "Cast_Accounts");
        // The numbers behind the labels are taken from the subgroup's own copy of the factor,
        // since the same label can stand for different values in different subgroups. Only the
        // first factor with this id is used; without one Cast_Accounts stays empty.
        for (const FdFactor& own : subgroup.factors) {
            if (own.id != f.id)
                continue;
            for (const FdLabel& l : own.labels) {
                open(out, "Cast_Account");
                element(out, "Qualitative_Id", FdEscape(l.id));
                element(out, "Dimension", figure(PublishedSignificant(l.labelValue)));
                close(out, "Cast_Account");
            }
            break;
        }
        close(out, "Cast_Accounts");
        close(out, "Evaluative_Factor_Modelling");
    }
}
