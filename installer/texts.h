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
// Where a copy is made before it takes the target's name.
inline constexpr const char* CopySuffix = ".$$$";

// The start-up shortcut: its file in the start-up folder, and where it goes
// under the Programs folder when the shell names no start-up folder.
inline constexpr const char* StartupShortcut = "QX Server.lnk";
inline constexpr const char* ProgramsStartupShortcut = "\\Iniciar\\QX Server.lnk";

}  // namespace InstallerText
