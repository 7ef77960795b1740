#include "uMain.h"

TFMain* FMain = nullptr;

TFMain::TFMain(const AppSettings& settings, QWidget* parent) : QMainWindow(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Atendimento Taruvi"));
    resize(884, 579);
    FormCreate();
}

TFMain::~TFMain()
{
    if (FMain == this)
        FMain = nullptr;
}

void TFMain::FormCreate() {}

void TFMain::bindConnection(Connection* connection)
{
    Q_UNUSED(connection);
}
