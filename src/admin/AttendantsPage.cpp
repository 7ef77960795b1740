#include "AttendantsPage.h"

AttendantsPage::AttendantsPage(QWidget* parent) : QWidget(parent) {}

AttendantsPage::~AttendantsPage() = default;

void AttendantsPage::bindConnection(Connection* connection)
{
    Q_UNUSED(connection);
}

void AttendantsPage::refresh() {}

void AttendantsPage::ppTrocarStatusClick() {}

void AttendantsPage::AlterarUsurio1Click() {}

void openPasswordDialog(QWidget* parent)
{
    Q_UNUSED(parent);
}
