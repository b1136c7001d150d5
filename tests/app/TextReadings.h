#pragma once

#include <QString>
#include <QStringList>

// The places of the sources under root (ending in '/') that turn text into a
// number another way than the one parser (platform/NumberFormat.cpp), each as
// "file:line what". Each receiver is judged in its own file: a ".toDouble(" or
// ".toFloat(" is a reading of text unless what it is called on is declared a
// QVariant there (a variable of the file or its header, a member of a class
// of the sources, a function declared returning one, an element of a list of
// QVariants), and a QVariant made of a text is text. Stream extraction into
// anything but a text, and the C and C++ library's conversions (the wide and
// the locale ones too), are readings wherever they are.
QStringList TextReadings(const QString& root);
