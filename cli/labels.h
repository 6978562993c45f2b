// orvek name REF NAME | name --clear REF | tag REF TAG... | untag REF TAG...
// | note REF TEXT: a program's labels.
#pragma once

#include "cli/options.h"

namespace cli {

int name_command(Operands operands, const Options& options);
int tag_command(Operands operands, const Options& options);
int untag_command(Operands operands, const Options& options);
int note_command(Operands operands, const Options& options);

} // namespace cli
