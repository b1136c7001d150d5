/*
 * Makes labels and escaped strings so that texts of unknown content reach widgets and charts
 * without being read as markup.
 */
#include "grid/PlainText.h"

#include <QLabel>
#include <QTextDocument>

QLabel* PlainLabel(QWidget* parent)
{
    return PlainLabel(QString(), parent);
}

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The format comes before the text, so QLabel's automatic detection of markup never gets to
    // judge the text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString PlainTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QString ChartText(const QString& text)
{
    return text.toHtmlEscaped();
}

QStringList ChartTexts(const QStringList& texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out << ChartText(text);
    return out;
}
