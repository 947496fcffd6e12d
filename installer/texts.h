// What the installer shows and the fixed names it works with, in code page 1252.
#pragma once

namespace InstallerText {

// The window, and the class other programs (a second copy) find it by.
inline constexpr const char* FormCaption = "Setup";
inline constexpr const char* FormClass = "TfrmMain";
// The claim that lets one installer run at a time in the user's session.
inline constexpr const char* InstanceName = "QuorvexSetup";
inline constexpr const char* Maker = "SISTEMAS TORQUELAN";
inline constexpr const char* ProgramTitle = "Programa de Instala\xE7\xE3o do Servidor Quorvex";
inline constexpr const char* Audience = "Mono-usu\xE1rio ou Rede-Local";
inline constexpr const char* FolderLabel = "Caminho Padr\xE3o:";
inline constexpr const char* DefaultFolder = "C:\\VELDARIM\\SERVER152";
inline constexpr const char* InstallButton = "&Instalar";
inline constexpr const char* CloseButton = "&Fechar";

// The install procedure.
inline constexpr const char* ArchiveName = "SERVER15.CAB";
inline constexpr const char* ServerProgram = "qxserv32.exe";
inline constexpr const char* ServerAlias = "Qxsalias.qxd";
inline constexpr const char* ConfigProgram = "Confgnet.exe";
inline constexpr const char* ServerLog = "qxserver.log";
inline constexpr const char* ServerIndex = "qxsindex.qxd";
inline constexpr const char* ServerInfo = "qxsinfo.qxd";
inline constexpr const char* ServerUsers = "qxsuser.qxd";
inline constexpr const char* TempFolder = "TMP\\";
inline constexpr const char* BackupFolder = "BACKUP\\";
inline constexpr const char* DiskCaption = "Discos";
inline constexpr const char* DiskPrompt = "Insira o Disco n\xBA [ %s ] ou coloque o \"Caminho\".";
inline constexpr const char* FirstDisk = "1";
inline constexpr const char* Success = "Instala\xE7\xE3o Concluida com SUCESSO !";
// Five lines joined by carriage returns alone; the double spaces belong to the text.
inline constexpr const char* ServerRunning =
    "            O SERVIDOR ESTA ATIVO! \r"
    "Para instalar uma nova vers\xE3o desative  a  vers\xE3o  atual\r"
    "clicando com  o bot\xE3o direito do mouse sobre o icone do\r"
    "servidor  na  bandeija  do  rel\xF3gio  na  barra  de tarefas e\r"
    "selecionando a op\xE7\xE3o [EXIT].";
// Our own: the restore stopped before the end of the set (a disk was not given).
inline constexpr const char* Interrupted =
    "Instala\xE7\xE3o interrompida: nem todos os arquivos foram restaurados.";
// Our own: a file of the set that the restore did not write (its name follows
// on the next line when the restore gave one).
inline constexpr const char* NotWritten = "Arquivo n\xE3o instalado: %s";
// Our own: an upgrade that stopped before both programs were replaced.
inline constexpr const char* EarlierStillInstalled = "A vers\xE3o anterior continua instalada.";
inline constexpr const char* EarlierNotPutBack =
    "N\xE3o foi poss\xEDvel recolocar a vers\xE3o anterior de %s: ela est\xE1 em BACKUP.";
// Our own: what a run that did not install could not remove again (one name a line follows).
inline constexpr const char* LeftBehind = "N\xE3o foi poss\xEDvel remover o que a instala\xE7\xE3o criou:";
// Our own, for checked media: a disk that differs from the manifest sealed
// into the program (the person may give another copy), what the status bar
// shows while a disk is checked, and the folder of the checked copies.
inline constexpr const char* DiskDamaged =
    "O Disco n\xBA [ %s ] est\xE1 danificado ou n\xE3o \xE9 o disco certo !\r"
    "Insira outra c\xF3pia do disco e pressione \"OK\" para continuar.";
inline constexpr const char* CheckingDisk = "Conferindo o Disco n\xBA [ %s ]";
inline constexpr const char* StageFolder = "QXSETUP.";
// Our own: a program that carries its set and whose bytes differ from its
// seal: one file, downloaded, and that file is what to get again.
inline constexpr const char* ProgramDamaged =
    "O arquivo %s est\xE1 danificado ou incompleto !\r"
    "Baixe ou copie o arquivo novamente e execute-o outra vez.";
// Where a copy is made before it takes the target's name.
inline constexpr const char* CopySuffix = ".$$$";

// The start-up shortcut: its file in the start-up folder, and where it goes
// under the Programs folder when the shell names no start-up folder.
inline constexpr const char* StartupShortcut = "QX Server.lnk";
inline constexpr const char* ProgramsStartupShortcut = "\\Iniciar\\QX Server.lnk";
// Our own: the shortcut could not be saved (its file and the cause follow).
inline constexpr const char* ShortcutNotMade = "N\xE3o foi poss\xEDvel criar o atalho de inicializa\xE7\xE3o: %s";

// Our own: unattended runs, the run's log, the entry among installed programs
// and the uninstaller.
inline constexpr const char* UninstallCopy = "qxsetup.exe";
inline constexpr const char* EntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer";
// Where a run keeps the earlier entry's values until it ends: in the same
// part of the registry as the entry, which only who may change the entry may
// change too (never in the installation folder).
inline constexpr const char* EntryCopyKey = "Software\\Quorvex\\Setup\\EarlierEntry";
// Our own: the earlier entry could not be kept before it is rewritten.
inline constexpr const char* EntryNotKept =
    "N\xE3o foi poss\xEDvel guardar o registro anterior em Adicionar ou remover programas (%s): nada foi alterado.";
inline constexpr const char* DisplayName = "Servidor Quorvex";
inline constexpr const char* UninstallSwitch = " /UNINSTALL";
inline constexpr const char* QuietSwitch = " /VERYSILENT";
// Each switch on a line of its own, what it does on the next, indented: a
// box's proportional font lines up no columns.
inline constexpr const char* Usage =
    "Uso: setup.exe [op\xE7\xF5""es]\r\r"
    "/SILENT\r      mostra o andamento e n\xE3o pergunta nada\r"
    "/VERYSILENT  ou  /S\r      sem janela e sem mensagens\r"
    "/SUPPRESSMSGBOXES\r      sem mensagens (j\xE1 implicado pelos anteriores)\r"
    "/DIR=\"pasta\"  ou  /D=pasta\r      pasta de instala\xE7\xE3o (/D= por \xFAltimo, sem aspas)\r"
    "/LOG  ou  /LOG=\"arquivo\"\r      registro da execu\xE7\xE3o (padr\xE3o: pasta tempor\xE1ria)\r"
    "/NOLAUNCH\r      n\xE3o inicia o servidor ao final\r"
    "/ALLUSERS\r      atalho de inicializa\xE7\xE3o para todos os usu\xE1rios\r"
    "/UNINSTALL  [/PURGE]\r      remove o servidor (/PURGE: tamb\xE9m os dados)\r"
    "/CLOSESERVER  [/CLOSETIMEOUT=segundos]  [/FORCECLOSESERVER]\r"
    "      fecha o servidor ativo (espera at\xE9 30 s; for\xE7""a o fim s\xF3 com /FORCECLOSESERVER)\r"
    "      e o inicia de novo ao final\r"
    "/REPAIR\r      mesma vers\xE3o: rep\xF5""e s\xF3 os programas ausentes ou alterados\r"
    "/FORCE\r      instala mesmo que a mesma vers\xE3o j\xE1 esteja instalada e \xEDntegra\r\r"
    "C\xF3""digos de sa\xED""da:\r"
    "0  sucesso\r"
    "1  linha de comando inv\xE1lida\r"
    "2  cancelado\r"
    "3  servidor ativo\r"
    "4  m\xED""dia ausente ou danificada\r"
    "5  outra falha\r"
    "6  vers\xE3o mais nova j\xE1 instalada (nada alterado)";
// Our own: a folder typed without its drive, and a file that another program
// holds open (added below the system's own message).
inline constexpr const char* FolderNotAbsolute =
    "Imposs\xEDvel criar diret\xF3rio %s\r"
    "Informe o caminho completo, com a letra da unidade (por exemplo C:\\VELDARIM\\SERVER152).";
// Our own: a folder whose path leaves no room for the installer's names.
inline constexpr const char* FolderTooLong =
    "Imposs\xEDvel criar diret\xF3rio %s\r"
    "O caminho \xE9 longo demais para os arquivos da instala\xE7\xE3o: escolha uma pasta de caminho mais curto.";
// Our own: the disk filled while a file was written (the file follows).
inline constexpr const char* DiskFull = "O disco est\xE1 cheio: n\xE3o foi poss\xEDvel gravar %s.";
inline constexpr const char* FileInUseByAnother =
    "O arquivo est\xE1 em uso por outro programa: feche-o e tente novamente.";
// Our own: a silent run that finds the sealed version installed in the
// folder with its programs whole (the version, then the folder, follow).
inline constexpr const char* AlreadyInstalled =
    "J\xE1 instalado: o Servidor Quorvex %s est\xE1 em %s com seus programas \xEDntegros. Nada foi alterado.";
// Our own: media older than the version installed (the installed version,
// the media's, then the folder follow); the window asks whether to go back.
inline constexpr const char* NewerInstalled =
    "O Servidor Quorvex %s instalado em %s \xE9 mais novo que o %s desta m\xED""dia: nada foi alterado. "
    "Use /FORCE para instalar a vers\xE3o mais antiga.";
inline constexpr const char* AskDowngrade =
    "O Servidor Quorvex %s instalado em %s \xE9 mais novo que o %s desta m\xED""dia.\r"
    "Deseja instalar a vers\xE3o mais antiga?";
// Our own: /REPAIR put back what differed.
inline constexpr const char* Repaired = "Reparo conclu\xED""do com SUCESSO: os programas da vers\xE3o instalada foram repostos.";
inline constexpr const char* EntryRepaired =
    "J\xE1 instalado: o Servidor Quorvex %s est\xE1 em %s com seus programas \xEDntegros. "
    "O registro em Adicionar ou remover programas, que diferia, foi gravado de novo com SUCESSO.";
// Our own: /CLOSESERVER asked the running server to close and it is still
// there (each process follows on a line of its own).
inline constexpr const char* ServerDidNotClose =
    "O servidor ativo n\xE3o fechou quando pedido e continua em execu\xE7\xE3o: nada foi alterado.";
// A process of the server, for that message and the log: its id, its session, its account.
inline constexpr const char* ProcessId = "processo %s";
inline constexpr const char* ProcessSession = "sess\xE3o %s";
inline constexpr const char* ProcessUser = "usu\xE1rio %s";
inline constexpr const char* UnknownUser = "desconhecido";
// How the server was asked to close.
inline constexpr const char* WayRestartManager = "Gerenciador de Reinicializa\xE7\xE3o do Windows";
inline constexpr const char* WayMessages = "mensagens de fim de sess\xE3o";
inline constexpr const char* WaySignals = "sinal de t\xE9rmino";
// Why a server that was closed is not started again.
inline constexpr const char* NotAgainSystem = "conta do sistema local";
inline constexpr const char* NotAgainRemoved = "o servidor foi removido";
inline constexpr const char* NotAgainChanged = "o programa n\xE3o \xE9 o que foi instalado";
// Our own: what a silent run refused by a running server adds for whoever reads its log.
inline constexpr const char* ServerRunningSilent =
    "Execu\xE7\xE3o silenciosa: com /CLOSESERVER o instalador fecha o servidor, instala e o inicia de novo.";
inline constexpr const char* NotAgainRunning = "j\xE1 est\xE1 em execu\xE7\xE3o";
inline constexpr const char* InPlaceOf = "no lugar do processo %s";
// Our own: what the log of a copy started while another runs says.
inline constexpr const char* AlreadyRunning =
    "Outra c\xF3pia do programa de instala\xE7\xE3o j\xE1 est\xE1 em execu\xE7\xE3o: nada foi alterado.";
inline constexpr const char* UnknownSwitch = "Op\xE7\xE3o inv\xE1lida: %s";
// Our own: two switches that do not go together, or one without the one it needs.
inline constexpr const char* SwitchConflict = "Op\xE7\xF5""es que n\xE3o podem ser usadas assim: %s";
inline constexpr const char* VolumeNotFound = "Volume n\xE3o encontrado: %s";
inline constexpr const char* ConfirmUninstall = "Deseja remover o Servidor Quorvex instalado em %s ?";
inline constexpr const char* NotInstalled = "O Servidor Quorvex n\xE3o est\xE1 instalado em %s.";
inline constexpr const char* Uninstalled = "Servidor Quorvex removido com SUCESSO !";
inline constexpr const char* KeptIn = "Foram mantidos em %s:";
inline constexpr const char* NotRemoved = "N\xE3o foi poss\xEDvel remover:";
inline constexpr const char* RemovedAtRestart = "Ser\xE1 removido ao reiniciar o Windows: %s";
// The install record, and what finishing an interrupted run says.
inline constexpr const char* RecordFile = "qxsetup.rec";
inline constexpr const char* StagingFolder = "~QXNEW";
// The work name an installation folder is made under, with its record, before it takes its name.
inline constexpr const char* HomeWork = "~QXHOME";
inline constexpr const char* AsideSuffix = ".~qx";
inline constexpr const char* RunTakenBack =
    "A instala\xE7\xE3o interrompida em %s foi desfeita: a pasta est\xE1 como antes dela.";
inline constexpr const char* RunCompleted = "A instala\xE7\xE3o interrompida em %s foi conclu\xED""da.";
inline constexpr const char* RemovalTakenBack =
    "A remo\xE7\xE3o interrompida em %s foi desfeita: o servidor continua instalado.";
inline constexpr const char* RemovalCompleted = "A remo\xE7\xE3o interrompida em %s foi conclu\xED""da.";
inline constexpr const char* NotTakenBack = "N\xE3o foi poss\xEDvel desfazer a instala\xE7\xE3o interrompida:";
inline constexpr const char* NeedsAdministrator =
    "O Servidor Quorvex foi instalado para todos os usu\xE1rios: remov\xEA-lo exige direitos de administrador, "
    "que n\xE3o foram concedidos. Nada foi removido.";
inline constexpr const char* InUse = "Nada foi removido: estes arquivos est\xE3o em uso:";
// Our own: a record that is not acted on (the line and the rule it breaks
// follow the first text), another run holding it, and a folder that leads elsewhere.
inline constexpr const char* RecordBroken = "O registro de instala\xE7\xE3o %s n\xE3o foi usado";
inline constexpr const char* RecordLine = "linha %s";
inline constexpr const char* RecordWhatToDo =
    "Nada foi alterado. O arquivo n\xE3o \xE9 um registro que este instalador possa seguir (pode ter sido "
    "alterado por outra pessoa): um administrador deve confer\xED-lo e remov\xEA-lo antes de tentar novamente.";
inline constexpr const char* RecordBusy =
    "Outra instala\xE7\xE3o est\xE1 em andamento em %s: nada foi alterado. Aguarde o seu fim e tente novamente.";
inline constexpr const char* RecordUnreadable =
    "N\xE3o foi poss\xEDvel ler o registro de instala\xE7\xE3o %s: nada foi alterado.";
inline constexpr const char* FolderIsLink =
    "A pasta %s leva a outro lugar (\xE9 um link ou uma jun\xE7\xE3o): nada foi alterado.";
// Our own: an installation folder, or a folder above it, that others could
// change or take over (the README's "Security"): the folder, why (who may do
// it follows as a SID), what to do. And a folder that could not be secured.
inline constexpr const char* FolderNotSafe = "A pasta %s n\xE3o pode receber a instala\xE7\xE3o: nada foi alterado.";
inline constexpr const char* WhyOwner = "Ela pertence a outra conta (%s), que pode mudar as permiss\xF5""es dela.";
inline constexpr const char* WhyReplace = "Outros usu\xE1rios (%s) podem renome\xE1-la, substitu\xED-la ou exclu\xED-la.";
inline constexpr const char* WhyInside = "Outros usu\xE1rios (%s) podem criar ou alterar arquivos nela.";
inline constexpr const char* WhyRecordOpen =
    "Outros usu\xE1rios (%s) podem alter\xE1-la, e o registro de instala\xE7\xE3o nela pode ter sido escrito por eles.";
inline constexpr const char* WhyNoPermissions =
    "Ela est\xE1 num volume que n\xE3o guarda permiss\xF5""es (FAT): qualquer usu\xE1rio pode alterar o que "
    "estiver nela.";
inline constexpr const char* FolderNoPermissionsWhatToDo =
    "Escolha uma pasta num volume NTFS para a instala\xE7\xE3o de todos os usu\xE1rios.";
inline constexpr const char* WhyUnreadable = "N\xE3o foi poss\xEDvel ler as permiss\xF5""es dela (%s).";
inline constexpr const char* FolderWhatToDo =
    "Escolha outra pasta, ou pe\xE7""a a um administrador que deixe somente o sistema, os Administradores e "
    "quem instala alter\xE1-la.";
inline constexpr const char* AllUsersNeedsAdministrator =
    "/ALLUSERS p\xF5""e o atalho na inicializa\xE7\xE3o de todos os usu\xE1rios, o que pede direitos de "
    "administrador: nada foi alterado.";
// What an administrator runs once on a folder above the installation that
// others may change, when the upgrade may not secure it itself (%s: the folder).
inline constexpr const char* ParentWhatToDo =
    "Um administrador pode proteg\xEA-la assim:\r"
    "icacls \"%s\" /setowner *S-1-5-32-544\r"
    "icacls \"%s\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:RX";
// Where an upgrade puts what it finds in an earlier version's folder and
// does not know: kept, never deleted, in a folder of its own under BACKUP.
inline constexpr const char* UnknownFolder = "Desconhecidos";
inline constexpr const char* FolderNotSecured = "N\xE3o foi poss\xEDvel proteger %s";
// Why a record line is not acted on.
namespace RecordRule {
inline constexpr const char* Outside = "caminho fora da pasta de instala\xE7\xE3o";
inline constexpr const char* BadName = "nome inv\xE1lido";
inline constexpr const char* BadTag = "marca de trabalho inv\xE1lida";
inline constexpr const char* BadSum = "soma SHA-256 inv\xE1lida";
inline constexpr const char* NotAStartup = "atalho fora das pastas de inicializa\xE7\xE3o";
inline constexpr const char* UnknownValue = "valor desconhecido";
inline constexpr const char* UnknownLine = "linha desconhecida";
inline constexpr const char* OutsideRun = "passo fora de uma execu\xE7\xE3o";
inline constexpr const char* WrongRun = "passo que esta execu\xE7\xE3o n\xE3o faz";
inline constexpr const char* UnknownVersion = "n\xE3o \xE9 um registro de instala\xE7\xE3o conhecido";
inline constexpr const char* TooLarge = "registro grande demais";
inline constexpr const char* NotAFile = "n\xE3o \xE9 um arquivo comum desta pasta";
inline constexpr const char* NotTheServer = "programa que n\xE3o \xE9 o servidor desta pasta";
inline constexpr const char* OtherKind =
    "escrito por uma execu\xE7\xE3o de outro tipo (com ou sem direitos de administrador)";
}  // namespace RecordRule

// The run's log: what each line says.
namespace LogText {
inline constexpr const char* CommandLine = "Linha de comando: %s";
// The file /LOG names could not be made new nor is a plain file with one name: this log is elsewhere.
inline constexpr const char* LogElsewhere = "Log n\xE3o gravado em %s: ele vai para este arquivo";
inline constexpr const char* Source = "Origem: %s";
inline constexpr const char* Destination = "Destino: %s";
inline constexpr const char* Version = "Vers\xE3o: %s";
inline constexpr const char* Fresh = "Instala\xE7\xE3o nova";
inline constexpr const char* Upgrade = "Atualiza\xE7\xE3o de uma instala\xE7\xE3o anterior";
inline constexpr const char* BackedUp = "C\xF3pia de seguran\xE7""a: %s";
inline constexpr const char* Volume = "Volume: %s";
inline constexpr const char* Restored = "Restaurado: %s";
inline constexpr const char* Refused = "N\xE3o restaurado: %s";
inline constexpr const char* Replaced = "Substitu\xED""do: %s";
inline constexpr const char* Shortcut = "Atalho: %s";
inline constexpr const char* ShortcutFailed = "Atalho n\xE3o criado: %s";
inline constexpr const char* Started = "Programa iniciado: %s";
inline constexpr const char* NotStarted = "Servidor n\xE3o iniciado (/NOLAUNCH): %s";
inline constexpr const char* AlreadyStarted = "Servidor n\xE3o iniciado (j\xE1 est\xE1 em execu\xE7\xE3o): %s";
// Run as the local system account, or where no person has a desktop.
inline constexpr const char* NotStartedHere =
    "Servidor n\xE3o iniciado (conta do sistema ou sess\xE3o sem \xE1rea de trabalho; o atalho o inicia no "
    "pr\xF3ximo logon): %s";
// Run with an elevated token (an administrator's full rights).
inline constexpr const char* NotStartedElevated =
    "Servidor n\xE3o iniciado (execu\xE7\xE3o com direitos de administrador, que ele manteria; o atalho o "
    "inicia no pr\xF3ximo logon, como o usu\xE1rio): %s";
// Each folder made, secured or found refused, and each file secured, with its descriptor.
inline constexpr const char* FolderMade = "Pasta criada: %s";
inline constexpr const char* FolderSecured = "Pasta de uma vers\xE3o anterior protegida: %s";
inline constexpr const char* EntrySecured = "Permiss\xF5""es aplicadas: %s";
inline constexpr const char* DataRight = "Dados alter\xE1veis pelos usu\xE1rios: %s";
inline constexpr const char* FolderFound = "Permiss\xF5""es encontradas: %s";
inline constexpr const char* VendorSecured = "Pasta acima da instala\xE7\xE3o protegida: %s";
inline constexpr const char* SetAside = "Posto de lado (n\xE3o \xE9 da instala\xE7\xE3o): %s";
inline constexpr const char* NoPermissions = "Volume sem permiss\xF5""es (nada a conferir): %s";
inline constexpr const char* Entry = "Registro em Adicionar ou remover programas: %s";
inline constexpr const char* EntryFailed = "N\xE3o foi poss\xEDvel registrar em Adicionar ou remover programas: %s";
inline constexpr const char* EntryRemoved = "Removido de Adicionar ou remover programas: %s";
inline constexpr const char* CopyKept = "C\xF3pia do instalador: %s";
inline constexpr const char* CopyFailed = "C\xF3pia do instalador n\xE3o feita: %s";
inline constexpr const char* Removed = "Removido: %s";
inline constexpr const char* Kept = "Mantido: %s";
inline constexpr const char* LeftoverRemoved = "Sobra de uma execu\xE7\xE3o interrompida removida: %s";
inline constexpr const char* Shown = "Mensagem: %s";
inline constexpr const char* NotShown = "Mensagem (execu\xE7\xE3o silenciosa, n\xE3o mostrada): %s";
inline constexpr const char* Answer = "Resposta: %s";
inline constexpr const char* Recovered = "Execu\xE7\xE3o interrompida encontrada: %s";
inline constexpr const char* ExitCode = "C\xF3""digo de sa\xED""da: %s";
// The repeat-run rule: why a silent run over an installation goes on.
inline constexpr const char* InstalledVersion = "Vers\xE3o instalada: %s";
inline constexpr const char* ProgramDiffers = "Programa ausente ou diferente do instalado: %s";
inline constexpr const char* ShortcutDiffers = "Atalho de inicializa\xE7\xE3o ausente ou diferente do instalado: %s";
inline constexpr const char* EntryDiffers =
    "Registro em Adicionar ou remover programas diferente da instala\xE7\xE3o (vers\xE3o, pasta ou comandos de remo\xE7\xE3o): %s";
inline constexpr const char* EntryAgain = "Registro em Adicionar ou remover programas gravado de novo";
inline constexpr const char* Reinstall = "Reinstala\xE7\xE3o pedida (/FORCE)";
inline constexpr const char* Repairing = "Reparo (/REPAIR) da vers\xE3o instalada";
inline constexpr const char* PutBack = "Reposto: %s";
// /CLOSESERVER: how the server was asked, and what each process did.
inline constexpr const char* Closing = "Servidor ativo: pedido para fechar por %s";
inline constexpr const char* ServerClosed = "Servidor fechado: %s";
inline constexpr const char* ServerEnded = "Servidor encerrado \xE0 for\xE7""a (/FORCECLOSESERVER): %s";
inline constexpr const char* ServerStayed = "Servidor n\xE3o fechou: %s";
inline constexpr const char* ServerUnasked =
    "Servidor n\xE3o p\xF4""de ser consultado (nenhuma janela dele ao alcance desta execu\xE7\xE3o): %s";
inline constexpr const char* ServerClosedLate =
    "Servidor fechado depois do tempo de /CLOSETIMEOUT (concordou e estava salvando; esperado at\xE9 o fim): %s";
inline constexpr const char* ServerOfCutRun = "Servidor fechado pela execu\xE7\xE3o interrompida, a iniciar de novo: %s";
inline constexpr const char* StartedAgain = "Servidor iniciado novamente: %s";
inline constexpr const char* NotStartedAgain = "Servidor n\xE3o iniciado novamente: %s";
}  // namespace LogText

}  // namespace InstallerText
