#pragma once

#include "fakeservices.h"
#include "programfolder.h"
#include "ui/windows/form1.h"

/// A main window that has run its start-up in a throwaway program folder,
/// with every outside service recorded.
struct StartedForm
{
    explicit StartedForm(const QByteArray& library = ProgramFolder::numberedLibrary())
    {
        folder.write("qvtmain.hlp", library);
        loaded = form.Form_Load();
    }

    ProgramFolder folder;
    FakeServices services;
    vantrel::Form1 form{services, folder.path()};
    bool loaded = false;
};
