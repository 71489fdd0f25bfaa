#include "Unit1.h"

#include <QApplication>

#include <unistd.h>

namespace efin {

int RunEditor(int argc, char** argv, FormSpec spec, std::unique_ptr<IEventForm> form) {
  // The embedded browser's sandbox refuses to start for the superuser.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("efin"));
  QCoreApplication::setApplicationName(QStringLiteral("editores-e-financeira"));
  TForm1 form1(std::move(spec), std::move(form));
  form1.showMaximized();
  return app.exec();
}

}  // namespace efin
