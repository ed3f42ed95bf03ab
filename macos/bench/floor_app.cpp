// The toolkit's floor for the app's benchmark: a bare Qt Widgets program
// with one window and one tray icon with a small menu, started and measured
// exactly like the app (same switches).
#include "macos/shell/first_show.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QCommandLineParser parser;
  QCommandLineOption reportShown(QStringLiteral("report-shown"));
  QCommandLineOption closeAfterShown(QStringLiteral("close-after-shown"));
  parser.addOption(reportShown);
  parser.addOption(closeAfterShown);
  parser.process(application);

  QLabel window(QStringLiteral("Floor"));
  window.setWindowTitle(QStringLiteral("Floor"));
  window.resize(1180, 820);

  QPixmap pixmap(36, 36);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::darkGreen);
    painter.drawEllipse(6, 6, 24, 24);
  }
  QMenu menu;
  menu.addAction(QStringLiteral("Open"), &window, &QWidget::show);
  menu.addAction(QStringLiteral("Quit"), &application, &QApplication::quit);
  QSystemTrayIcon tray{QIcon(pixmap)};
  tray.setContextMenu(&menu);
  tray.show();

  vc::macos::shell::watchFirstShow(window, parser.isSet(reportShown), [&] {
    if (parser.isSet(closeAfterShown)) window.close();
  });
  window.show();
  return QApplication::exec();
}
