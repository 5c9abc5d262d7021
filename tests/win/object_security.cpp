/*
 * Turns access lists into text that a test can compare with a literal. One path asks Windows for
 * an object's security descriptor and converts its DACL to SDDL; the other walks a given ACL entry
 * by entry, keeping the stored order. Strings and descriptors that Windows allocates are freed
 * here.
 */
#include "object_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

namespace bathsrv::wintest {

std::string daclOf(HANDLE kernelObject)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(kernelObject, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor)
        != ERROR_SUCCESS)
        return "(unreadable)";
    char* text = nullptr;
    std::string result = "(unconvertible)";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    // The DACL pointer leads into this descriptor, so one LocalFree releases both.
    LocalFree(descriptor);
    return result;
}

std::optional<std::string> daclEntries(PACL dacl)
{
    std::string lines;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            return std::nullopt;
        const BYTE type = static_cast<const ACE_HEADER*>(ace)->AceType;
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) {
            lines += "other\n";
            continue;
        }
        // The allowed and denied entries share one layout.
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        char* sid = nullptr;
        // SidStart is the first DWORD of a SID stored inside the entry, so its address serves as
        // the SID pointer.
        if (!ConvertSidToStringSidA(const_cast<DWORD*>(&entry->SidStart), &sid))
            return std::nullopt;
        char mask[16];
        std::snprintf(mask, sizeof mask, "%lX", static_cast<unsigned long>(entry->Mask));
        // An allowed entry for S-1-5-11 with mask 0x100001 gives "allow S-1-5-11 0x100001".
        lines += std::string(type == ACCESS_ALLOWED_ACE_TYPE ? "allow " : "deny ") + sid + " 0x" + mask + "\n";
        LocalFree(sid);
    }
    return lines;
}

}  // namespace bathsrv::wintest
