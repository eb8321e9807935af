#include "updater/UpdateFromServer.h"

#include "lib/BoolText.h"
#include "lib/Checksums.h"
#include "lib/DateTime.h"
#include "lib/Log.h"
#include "lib/MemIniFile.h"
#include "lib/StringUtils.h"
#include "lib/XMLDom.h"
#include "lib/XMLLookup.h"
#include "nserver/ResultMessages.h"
#include "nserver/ServerException.h"
#include "nserver/ServerTask.h"
#include "nserver/Session.h"
#include "platform/FileSystem.h"
#include "platform/MainLoop.h"
#include "platform/PathText.h"
#include "platform/TextCase.h"
#include "transport/TransferLimits.h"
#include "uiseam/ProgressWindow.h"
#include "updater/FileInventory.h"
#include "updater/FolderChecksums.h"
#include "updater/PartFetch.h"
#include "updater/PatchedCopy.h"
#include "updater/ReleaseCheck.h"
#include "updater/Switches.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateTransaction.h"
#include "updater/UpdaterSettings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

namespace cu {
namespace {

const char* const UpdateCaption = "Обновление файлов программы";
const char* const UpdateStatus = "Процесс обновления..";
const char* const CopyingFile = "Копируется файл: ";
const char* const DeletingFile = "Удаляется файл: ";

TXMLNode NewUpdateTask(const char* action) {
    TXMLNode root = XMLNewRoot("CLIENTUPDATE");
    root.SetAttribute("action", Variant(std::string(action)));
    return root;
}

// Unattended, nobody is there to end a wait for a server that never
// answers: the update's own requests give up after a multiple of the stall
// limit without a first byte.
int UpdateTaskFirstByteWait() {
    return ParamExists("/UPDATEMODE") ? TUpdateFromServer::UnattendedFirstByteWait
                                      : FirstByteWaitMultiple();
}

// Runs a task document and returns the processed answer's root element.
TXMLNode RunUpdateTask(const TXMLNode& root) {
    const TfxFirstByteWaitScope waitLimit(UpdateTaskFirstByteWait());
    const std::string answer = ExecTaskText(root.Xml());
    TXMLNode doc;
    ShowResultMessages(answer, doc);
    return doc ? doc.DocumentElement() : TXMLNode();
}

std::string AttrText(const TXMLNode& node, const char* name) {
    std::string value;
    XMLGetAttrText(node, name, value);
    return value;
}

// A new file from the server is executable when its content says it is a
// program; a replaced one keeps the mode of the file it replaces.
uint32_t NewFileMode(const std::string& staged) {
    char head[4] = {};
    std::ifstream in(PathOf(staged), std::ios::binary);
    in.read(head, sizeof head);
    const auto n = in.gcount();
    const bool elf =
        n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script ? 0755 : 0644;
}

TFileFetch FetchFrom(const TUpdateFromServer::TStaging& s, int64_t from) {
    TFileFetch f;
    f.Name = s.Copy.Name;
    f.Staged = s.Staged;
    f.From = from;
    f.Announced = s.Copy.Size;
    return f;
}

// Raises unless a file fetched from its first byte has the server's CRC;
// the fetch summed it on the way when its parts tiled the file.
void CheckFetchedFile(const TFileFetch& f, uint32_t crc) {
    if (crc != 0 && (f.Summed ? f.Crc : FileCRC32(PathOf(f.Staged))) != crc)
        RaiseLogged("Файл \"" + f.Name +
                    "\" получен с сервера с ошибкой: контрольная "
                    "сумма не совпадает.");
}

// The key a copy instruction is installed under: the client's running
// server-interface library stays, the new one goes in beside it.
std::string TargetKey(const std::string& name) {
    return UpperCaseText(name) == "\\SERVINTF.DLL" ? "\\_SERVINTF.DLL" : name;
}

// Staged copies of earlier runs that this run neither resumes nor reuses
// would otherwise stay for good (a run with nothing to fetch never looks at
// them): they go once the server has said what is to be fetched.
void RemoveUnneededStaged(const std::vector<std::string>& staged,
                          const std::vector<TServerInstruction>& instructions,
                          const std::string& exePath) {
    // Compared without regard to case or doubled separators.
    const auto folded = [](const std::string& path) {
        std::string out = LowerCaseText(path);
        out.erase(std::unique(out.begin(), out.end(),
                              [](char a, char b) { return a == b && (a == '/' || a == '\\'); }),
                  out.end());
        return out;
    };
    std::set<std::string> wanted;
    for (const TServerInstruction& i : instructions) {
        if (i.Action != "copy")
            continue;
        try {
            const std::string copy = KeyToNativePath(exePath, TargetKey(i.Name)) + NewSuffix;
            wanted.insert(folded(copy));
            // A patch cut off earlier goes on.
            if (!i.PatchName.empty())
                wanted.insert(folded(copy + PatchSuffix));
        } catch (const std::exception&) {
            // A name outside the folder: the update refuses it further on.
        }
    }
    for (const std::string& path : staged)
        if (!wanted.count(folded(path)) && DeleteFile(path))
            WriteLog("Removed a staged copy this update does not need: " + path);
}

// A small file of the release, whole, by get_file parts one after another;
// raises when it runs past `limit` or its parts stop making progress.
std::string FetchWholeFile(const std::string& name, size_t limit) {
    std::string bytes;
    for (;;) {
        const TPartAnswer part = ReadPartAnswer(
            RunUpdateTask(XMLLoadRoot(
                PartTaskText(name, int64_t(bytes.size()), TUpdateFromServer::MaxPartSize, false))),
            name);
        bytes += part.Bytes;
        if (bytes.size() > limit)
            throw Exception("\"" + name + "\" is larger than " + std::to_string(limit) + " bytes");
        if (part.Finished == "1")
            return bytes;
        if (part.Bytes.empty())
            throw Exception("\"" + name + "\" ends in an empty part that is not the last");
    }
}

TSignedManifest FetchManifest() {
    TSignedManifest fetched;
    fetched.Manifest = FetchWholeFile(std::string("\\") + ManifestFileName, MaxManifestBytes);
    fetched.Signature =
        FetchWholeFile(std::string("\\") + ManifestSignatureName, MaxSignatureBytes);
    return fetched;
}

} // namespace

TUpdateFromServer::~TUpdateFromServer() {
    if (FSaveServer)
        ReplaceDefaultServer(nullptr);
}

void TUpdateFromServer::LoadParamsFromServer() {
    const TfxFirstByteWaitScope waitLimit(UpdateTaskFirstByteWait());
    INServerTaskPtr task = GetNServerTaskIntf(1, "CLIENTUPDATE", "get_resource_description");
    const std::string text = ProcessResultText(task->ResultText());
    const TXMLNode root = XMLLoadRoot(text);
    TUpdaterParams& params = *UpdaterParams;

    std::string value = AttrText(root, "client_resource_description");
    if (!value.empty())
        params.SetResData(DecodeLineBreakRefs(value, true));
    value = AttrText(root, "client_update_type_default");
    if (!value.empty()) {
        params.SetServerUpdateKind(StrToInt(value));
        params.SetTakedServer(true);
    }
    value = AttrText(root, "client_share_folder");
    if (!value.empty())
        params.SetPath(value);
    value = AttrText(root, "client_pathes_list");
    if (!value.empty())
        params.SetExPathes(value);
    value = AttrText(root, "update_server_ini");
    if (!value.empty())
        params.SetConnectionIni(value);
    TXMLNode updaterParams;
    if (XMLFindChild(root, "client_updater_params", updaterParams)) {
        const std::string inner = updaterParams.Text();
        if (!inner.empty()) {
            std::string ini;
            const TXMLNode innerRoot = XMLLoadRoot(inner);
            if (XMLGetChildStr(innerRoot, "ini", ini) && !ini.empty())
                params.SetConnectionIni(ini);
        }
    }
}

bool TUpdateFromServer::GetUpdateServerConnection(std::unique_ptr<TNServer>& server) {
    if (UpdaterParams->ConnectionIni().empty())
        return false;
    WriteLog("Switching to update server..");
    auto session = std::make_unique<TNServer>();
    {
        const std::unique_ptr<TMemIniFile> ini = UpdaterParams->CreateConnectionIniFile();
        session->Init(ini.get());
    }
    WriteLog("Open connection...");
    session->OpenNoBody();
    server = std::move(session);
    return true;
}

void TUpdateFromServer::BeginUpdate() {
    WriteLog("Update from server...");
    if (GetUpdateServerConnection(FUpdateServer)) {
        FSaveServer = &DefaultServer();
        ReplaceDefaultServer(FUpdateServer.get());
    }
}

void TUpdateFromServer::EndUpdate() {
    if (!FSaveServer)
        return;
    try {
        WriteLog("Switching back to main server..");
    } catch (...) {
    }
    ReplaceDefaultServer(nullptr);
    FSaveServer = nullptr;
    FUpdateServer.reset();
}

bool TUpdateFromServer::IsUpdateNeeded() {
    return !ReadInstructions(CompareFiles(FResNames)).empty();
}

TXMLNode TUpdateFromServer::CompareFiles(const std::vector<std::string>& names) {
    TXMLNode root = NewUpdateTask("compare_files");
    // Patches come over HTTP only, from servers that know them; others
    // ignore the attribute.
    if (DefaultServer().ConnectionMode() == "HTTP")
        root.SetAttribute("delta", Variant(std::string("zstd")));
    TXMLNode files = root.AddChild("FILE");
    AddLocalFiles(GetResourcePaths(names), files);
    TXMLNode resources = root.AddChild("RESOURCE");
    for (const std::string& name : names)
        resources.AddChild("RESOURCE").SetAttribute("NAME", Variant(name));
    TXMLNode answer = RunUpdateTask(root);
    FPartSize = MaxPartSize;
    // Kept within what this updater takes at once.
    if (const auto offer = OfferedPartSize(answer);
        offer && DefaultServer().ConnectionMode() == "HTTP")
        FPartSize = int(std::clamp<int64_t>(*offer, MaxPartSize, LargestPartSize));
    if (FPartSize > MaxPartSize)
        WriteLog("The server offers parts of up to " + std::to_string(FPartSize) + " bytes");
    return answer;
}

void TUpdateFromServer::AddLocalFiles(const std::vector<std::string>& masks, TXMLNode& parent) {
    if (!DirectoryExists(FExePath))
        RaiseLogged("Указанный путь: " + NormalizeNativePath(FExePath) + " не доступен. ");
    std::unique_ptr<TFilesList> list;
    if (!TFilesList::BuildFileList(masks, FExePath, list))
        return;
    // Files unchanged since an earlier run are not read again.
    TChecksumMemo memo(TChecksumMemo::DefaultFile());
    ComputeCRCs(*list, &memo);
    memo.ForgetUnusedUnder(FExePath);
    memo.Save();
    for (const auto& entry : *list) {
        // Staged and set-aside files belong to the transaction, not to the
        // program: the server must not be asked to delete a download that a
        // later run resumes.
        if (IsTransactionFileName(entry.Key))
            continue;
        TFileInfo* info = entry.Data.get();
        TXMLNode file = parent.AddChild("FILE");
        file.SetAttribute("NAME", Variant(entry.Key));
        file.SetAttribute("SIZE", Variant(std::to_string(info->Size())));
        file.SetAttribute("TIME", Variant(DateTimeToText(info->FileTime())));
        file.SetAttribute("CRC", Variant(std::to_string(info->CRC32())));
    }
}

void TUpdateFromServer::UpdateFiles(const std::vector<std::string>& names) {
    WriteLog("Synchronize...");
    const std::vector<std::string> masks = GetResourcePaths(names);
    // A run that was cut off may have left program files set aside: put them
    // back before the inventory goes to the server.
    const TLeftovers leftovers = FindLeftoverFiles(masks, FExePath);
    RecoverSetAsideFiles(leftovers.SetAside);
    FRelease = TReleaseCheck::Begin(FetchManifest);

    const std::vector<TServerInstruction> instructions = ReadInstructions(CompareFiles(names));
    WriteLog("Changed files: " + std::to_string(instructions.size()));
    RemoveUnneededStaged(leftovers.Staged, instructions, FExePath);

    std::unique_ptr<TProgForm> progress;
    struct Cleanup {
        std::unique_ptr<TProgForm>& progress;
        ~Cleanup() {
            TUpdaterTransaction::GlobalFreeInstance();
            progress.reset();
        }
    } cleanup{progress};
    if (ShowProgress && !instructions.empty()) {
        progress = TProgForm::Create();
        progress->SetCaption(UpdateCaption);
        progress->SetMax(static_cast<int>(instructions.size()));
        progress->SetStatusText(UpdateStatus);
        progress->Show();
        progress->Repaint();
    }
    TUpdaterTransaction::GlobalInitInstance();
    try {
        auto step = [&](const std::string& status) {
            if (progress)
                progress->SetStatus(status);
        };
        // Copies in a row are fetched together, the parts of the next files
        // under way while earlier ones finish. A delete, or a name the batch
        // already holds, waits for the batch, so the server's order holds.
        std::vector<TCopyOrder> batch;
        std::set<std::string> batchNames;
        auto flush = [&] {
            DownloadFiles(batch, [&](const std::string& name) { step(CopyingFile + name); });
            batch.clear();
            batchNames.clear();
        };
        for (const TServerInstruction& instruction : instructions) {
            const std::string& action = instruction.Action;
            const std::string& name = instruction.Name;
            if (action == "copy") {
                CheckServerFileName(name);
                if (FRelease && !FRelease->Allows(actCopy, name))
                    continue;
                if (!batchNames.insert(UpperCaseText(name)).second) {
                    flush();
                    batchNames.insert(UpperCaseText(name));
                }
                batch.push_back({name, instruction.CRC, instruction.Size, instruction.PatchName,
                                 instruction.PatchSize.value_or(0)});
                continue;
            }
            flush();
            std::string status;
            if (action == "delete") {
                CheckServerFileName(name);
                // Only what the compared inventory could hold: a server must not
                // remove the user's own files from the program folder.
                if (!KeyMatchesMasks(name, masks)) {
                    WriteLog("The server asked to delete " + name +
                             ", which no component's mask selects; left in place");
                } else if (!FRelease || FRelease->Allows(actDelete, name)) {
                    MoveAside(KeyToNativePath(FExePath, name));
                    status = DeletingFile + name;
                }
            }
            step(status);
        }
        flush();
        if (FRelease)
            FRelease->CheckStaged(TUpdaterTransaction::Instance()->Changes());
        TUpdaterTransaction::GlobalCommitChanges();
    } catch (...) {
        TUpdaterTransaction::GlobalRollbackChanges();
        throw;
    }
}

void TUpdateFromServer::FetchParts(std::vector<TFileFetch>& files,
                                   const std::function<void(size_t)>& staged) {
    // The parts' own requests go out on the fetch's threads, which see the
    // process-wide limit too.
    const TfxFirstByteWaitScope waitLimit(UpdateTaskFirstByteWait());
    TNServer& server = DefaultServer();
    // Several parts under way at once over the HTTP back end's pool of
    // kept-alive connections: the server and this process then work side by
    // side instead of in turn. Other transports take the ordinary road, one
    // request at a time.
    TPartSender direct;
    const int partSize = FPartSize;
    if (server.ConnectionMode() == "HTTP")
        direct = [&server, zip = server.ServerCompression(), partSize](const std::string& file,
                                                                       int64_t at) {
            std::string answer;
            server.ProcessJob(PartTaskText(file, at, partSize, zip), answer);
            return answer;
        };
    FetchFileParts(
        files, {PartsInFlight, partSize > MaxPartSize ? MostPartsInFlight : PartsInFlight},
        partSize, direct,
        [partSize](const std::string& file, int64_t at) {
            return RunUpdateTask(XMLLoadRoot(PartTaskText(file, at, partSize, false)));
        },
        [] { MainLoop().pump(); }, staged);
}

void TUpdateFromServer::DownloadFile(const std::string& name, uint32_t crc) {
    DownloadFiles({{name, crc, std::nullopt, {}, 0}}, [](const std::string&) {});
}

TUpdateFromServer::TStaging TUpdateFromServer::BeginStaging(const TCopyOrder& copy) {
    const std::string local = KeyToNativePath(FExePath, copy.Name);
    WriteLog(CopyingFile + local);
    ForceDirectories(ExtractFileDir(local));

    const std::string target = KeyToNativePath(FExePath, TargetKey(copy.Name));
    TStaging s;
    s.Copy = copy;
    s.Staged = target + NewSuffix;
    s.Replaces = GetFileStat(target, s.Old) && !s.Old.IsDir;
    if (FRelease)
        FRelease->Expect(s.Staged, copy.Name);
    MoveAside(target);
    return s;
}

void TUpdateFromServer::FinishStaging(const TStaging& s, const std::string& time) {
    // Kept to even seconds, as the file dates of the client's platform.
    const int64_t ns = DateTimeToFileTime(TextToDateTime(time));
    const int64_t twoSeconds = 2'000'000'000;
    SetFileTimeNs(s.Staged, ns - ((ns % twoSeconds) + twoSeconds) % twoSeconds);
    SetFileMode(s.Staged, s.Replaces ? s.Old.Mode : NewFileMode(s.Staged));
    TUpdaterTransaction::GlobalAddChange(s.Staged, actCopy);
}

void TUpdateFromServer::DownloadFiles(const std::vector<TCopyOrder>& copies,
                                      const std::function<void(const std::string&)>& staged) {
    std::vector<TStaging> fresh, patched;
    for (const TCopyOrder& copy : copies) {
        const TStaging s = BeginStaging(copy);
        TFileStat st;
        const bool haveStaged = GetFileStat(s.Staged, st) && !st.IsDir;
        if (haveStaged && copy.Crc != 0 && FileCRC32(PathOf(s.Staged)) == copy.Crc) {
            RemoveStagedFile(s.Staged + PatchSuffix);
            TUpdaterTransaction::GlobalAddChange(s.Staged, actCopy);
            staged(copy.Name);
        } else if (haveStaged && copy.Crc != 0 && st.Size > 0 &&
                   (!copy.Size || st.Size < *copy.Size)) {
            // With a CRC to check against, an interrupted download goes on
            // from where it stopped.
            FinishStaging(s, ResumeStaged(s, st.Size));
            staged(copy.Name);
        } else {
            RemoveStagedFile(s.Staged);
            // A patch applies to the program file the inventory listed, which
            // now lies set aside under the name it replaces.
            const bool patchable = !copy.PatchName.empty() && copy.Size && s.Replaces &&
                                   KeyToNativePath(FExePath, copy.Name) + NewSuffix == s.Staged;
            (patchable ? patched : fresh).push_back(s);
        }
    }
    if (!patched.empty())
        ApplyPatches(patched, fresh, staged);
    if (fresh.empty())
        return;
    std::vector<TFileFetch> fetches;
    for (const TStaging& s : fresh)
        fetches.push_back(FetchFrom(s, 0));
    FetchParts(fetches, [&](size_t i) {
        const TFileFetch& f = fetches[i];
        const TStaging& s = fresh[i];
        CheckFetchedFile(f, s.Copy.Crc);
        FinishStaging(s, f.Time);
        RemoveStagedFile(s.Staged + PatchSuffix);
        staged(s.Copy.Name);
    });
}

void TUpdateFromServer::ApplyPatches(const std::vector<TStaging>& patched,
                                     std::vector<TStaging>& whole,
                                     const std::function<void(const std::string&)>& staged) {
    std::vector<TFileFetch> fetches;
    for (const TStaging& s : patched) {
        TFileFetch f;
        f.Name = s.Copy.PatchName;
        f.Staged = s.Staged + PatchSuffix;
        f.Announced = s.Copy.PatchSize;
        f.From = PatchResumePoint(f.Staged, s.Copy.PatchSize);
        if (f.From > 0)
            WriteLog("Resuming patch download of " + s.Copy.Name + " at " + std::to_string(f.From));
        else
            RemoveStagedFile(f.Staged);
        fetches.push_back(std::move(f));
    }
    std::vector<char> done(patched.size(), 0);
    int64_t sent = 0, saved = 0;
    auto fallBack = [&](const TStaging& s, const std::string& why) {
        WriteLog("Patch for " + s.Copy.Name + " not used (" + why + "); fetching the file whole");
        whole.push_back(s);
    };
    try {
        FetchParts(fetches, [&](size_t i) {
            const TStaging& s = patched[i];
            done[i] = 1;
            try {
                MakePatchedCopy(s.Staged.substr(0, s.Staged.size() - SuffixLength) + DelSuffix,
                                fetches[i].Staged, s.Copy.PatchSize, s.Staged, *s.Copy.Size,
                                s.Copy.Crc);
            } catch (const std::exception& e) {
                RemoveStagedFile(s.Staged);
                fallBack(s, e.what());
                return;
            }
            RemoveStagedFile(fetches[i].Staged);
            FinishStaging(s, fetches[i].Time);
            sent += s.Copy.PatchSize;
            saved += *s.Copy.Size - s.Copy.PatchSize;
            staged(s.Copy.Name + PatchProgressNote(s.Copy.PatchSize, *s.Copy.Size));
        });
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // The server may have dropped a patch meanwhile: what is not made
        // yet comes whole.
        for (size_t i = 0; i < patched.size(); ++i)
            if (!done[i])
                fallBack(patched[i], e.what());
    }
    // A patch cut off on the wire stays for the next run to go on with,
    // unless its file comes whole now.
    for (size_t i = 0; i < fetches.size(); ++i)
        if (done[i])
            RemoveStagedFile(fetches[i].Staged);
    if (sent > 0)
        WriteLog("Patches: " + std::to_string(sent) + " bytes fetched for " +
                 std::to_string(sent + saved) + " bytes of files, " + std::to_string(saved) +
                 " bytes saved");
}

std::string TUpdateFromServer::ResumeStaged(const TStaging& s, int64_t from) {
    WriteLog("Resuming download of " + s.Copy.Name + " at " + std::to_string(from));
    ClearReadOnly(s.Staged);
    std::vector<TFileFetch> files{FetchFrom(s, from)};
    try {
        FetchParts(files, {});
        std::filesystem::resize_file(PathOf(s.Staged), static_cast<uintmax_t>(files[0].Size));
        if (FileCRC32(PathOf(s.Staged)) == s.Copy.Crc)
            return files[0].Time;
        WriteLog("Resumed download of " + s.Copy.Name +
                 " does not match its CRC; fetching it anew");
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // The staged part may be longer than the server's file now.
        WriteLog("Resuming " + s.Copy.Name + " failed (" + e.what() + "); fetching it anew");
    }
    RemoveStagedFile(s.Staged);
    files = {FetchFrom(s, 0)};
    FetchParts(files, {});
    CheckFetchedFile(files[0], s.Copy.Crc);
    return files[0].Time;
}

} // namespace cu
