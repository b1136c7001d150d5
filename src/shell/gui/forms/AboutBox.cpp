/*
 * Lays out the about box as one centred column: program name, description, version label and an OK
 * button that closes it through accept.
 */
#include "shell/forms/AboutBox.h"
#include "grid/PlainText.h"

#include "platform/TextFile.h"
#include "shell/Functions.h"
#include "shell/app/CommandRules.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("О Программе \"НУВА-С\""));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QStringLiteral("<h2>НУВА-С</h2>"), this);
    name->setTextFormat(Qt::RichText);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(PlainLabel(QStringLiteral("Государственная кадастровая оценка земель"), this), 0,
                      Qt::AlignHCenter);
    // The macro has to expand to a string literal, because QStringLiteral works on literals;
    // VersionLabelText makes the shown text from it. The label stays reachable through Version.
    Version = PlainLabel(VersionLabelText(QStringLiteral(NUVA_VERSION)), this);
    layout->addWidget(Version, 0, Qt::AlignHCenter);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
