#pragma once
// The toolkit's own texts in Russian (the standard dialogs of files and
// questions speak Russian with the program), read from the translations the
// toolkit installs.
class QTranslator;

// Installs the toolkit's Russian texts. Returns the installed translator
// (owned by the application), null when they are not installed.
QTranslator* InstallQtTranslations();
