#pragma once

#include "app/Settings.h"

#include <QMainWindow>

class Connection;

// The attendant's workspace, the program's main window.
class TFMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFMain(const AppSettings& settings, QWidget* parent = nullptr);
    ~TFMain() override;

    // Binds the window's own queries to the data module's connection once it exists.
    void bindConnection(Connection* connection);

private:
    void FormCreate();

    AppSettings m_settings;
};

extern TFMain* FMain;
