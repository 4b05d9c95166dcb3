#include "TFUtils.h"

TFUtils::TFUtils(QWidget* mainWindow) : QObject(mainWindow), m_notices(mainWindow) {}

void TFUtils::showNotice(const QString& title, const QString& pictureTag, const QString& body)
{
    m_notices.showNotice(title, pictureTag, body);
}
