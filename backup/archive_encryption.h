// The encryption of the day's archive as the environment's
// VELKORIN_ENCRYPTION asks (see common/encryption_setting.h), set on the
// night's in-process PKZIP.
#pragma once

#include "backup/run_context.h"
#include "common/encryption_setting.h"
#include "platform/archivers/zip/zip_writer.h"

namespace velkorin {

// Before the virus check of a night: fails with 5 and the problem, else has
// the in-process PKZIP encrypt as the setting asks.
void CheckArchiveEncryption(RunContext& context);

}  // namespace velkorin
