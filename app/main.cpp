#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("НУВА-С"));
    QApplication::setApplicationVersion(QStringLiteral(NUVA_VERSION));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("НУВА-С"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
