#include "db/task_data_module.h"

#include "db/tconfig.h"

namespace bathsrv {

Tdmdata::Tdmdata(Tconfig& config) : m_config(config) {}

void Tdmdata::DataModuleCreate() {}
void Tdmdata::LoadSettings() {}
bool Tdmdata::TestConnection() { return false; }
bool Tdmdata::RecordExists(const QString&) { return false; }
std::unique_ptr<SqlConnection> Tdmdata::NewConnection() const { return nullptr; }
ConnectionSettings Tdmdata::currentSettings() const { return {}; }
QString Tdmdata::buildConnectionText() const { return {}; }

}  // namespace bathsrv
