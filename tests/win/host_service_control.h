#pragma once

// The service host's three task-service operations, made of the same ServiceManager calls in the
// same order as the program's task service control and writing the same host lines, in plain
// std::string: the control itself is built on Qt, which these Windows test programs do without.

#include "platform/service_manager.h"

#include <string>
#include <vector>

namespace bathsrv::wintest {

class HostServiceControl {
public:
    explicit HostServiceControl(platform::ServiceManager& manager) : m_manager(manager) {}

    void installAndStart(const std::string& name, const std::string& displayName, const std::string& executable);
    void stopAndRemove(const std::string& name);
    std::string stateText(const std::string& name);

    // The lines written since the last call, taken away.
    std::vector<std::string> takeLines();

private:
    platform::ServiceManager& m_manager;
    std::vector<std::string> m_lines;
};

}  // namespace bathsrv::wintest
