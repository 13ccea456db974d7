// The host as the program sees it: the console, DOS services, critical errors, program
// execution, the printer device and the host settings file.
#pragma once

#include "platform/console.h"
#include "platform/critical.h"
#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/hostini.h"
#include "platform/printer.h"
