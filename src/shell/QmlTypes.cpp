/*
 * Registers the theme singleton and two native item types with QML, once per process; it must run
 * before any QML that uses them is loaded.
 */
#include "shell/QmlTypes.h"

#include <QQmlEngine>
#include <QUrl>

#include "ui/PreviewItem.h"
#include "ui/SparkItem.h"

namespace varrelin {

void registerQmlTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/ui/Theme.qml")), "Varrelin", 1, 0, "Theme");
    qmlRegisterType<PreviewItem>("Varrelin", 1, 0, "CameraPreview");
    qmlRegisterType<SparkItem>("Varrelin", 1, 0, "Sparkline");
}

}  // namespace varrelin
