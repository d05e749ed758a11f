@rem SPDX-License-Identifier: MIT
@rem SPDX-FileCopyrightText: 2026 the cfgfan authors
@echo off
rem Calls cfgfan.exe the way a sysop's batch file does and tests each error
rem level with IF ERRORLEVEL, which is true for that level and any above it.
rem The input files are made by batch_test.sh before this runs.
set failed=0

cfgfan.exe NODE1.CFG D:\BBS\NODE 3
if errorlevel 1 goto bad0
echo PASS level 0: the whole run
goto next0
:bad0
echo FAIL level 0: the whole run
set failed=1
:next0

rem At boot: a check, and a fan-out only where a node is not in step.
cfgfan.exe -q -c NODE1.CFG D:\BBS\NODE 3
if errorlevel 1 goto bad6a
echo PASS level 0: every node file in step
goto next6a
:bad6a
echo FAIL level 0: every node file in step
set failed=1
:next6a
del NODE3.CFG
cfgfan.exe -q -c NODE1.CFG D:\BBS\NODE 3
if errorlevel 7 goto bad6b
if not errorlevel 6 goto bad6b
if errorlevel 6 cfgfan.exe -q -u NODE1.CFG D:\BBS\NODE 3
if errorlevel 1 goto bad6b
if not exist NODE3.CFG goto bad6b
echo PASS level 6: a missing node file, then an update
goto next6b
:bad6b
echo FAIL level 6: a missing node file, then an update
set failed=1
:next6b

cfgfan.exe
if errorlevel 2 goto bad1
if not errorlevel 1 goto bad1
echo PASS level 1: no arguments
goto next1
:bad1
echo FAIL level 1: no arguments
set failed=1
:next1

cfgfan.exe NODE1.CFG D:\BBS\NODE 1
if errorlevel 3 goto bad2
if not errorlevel 2 goto bad2
echo PASS level 2: a count of 1
goto next2
:bad2
echo FAIL level 2: a count of 1
set failed=1
:next2

cfgfan.exe MISSING1.CFG D:\BBS\NODE 4
if errorlevel 4 goto bad3
if not errorlevel 3 goto bad3
echo PASS level 3: a missing configuration file
goto next3
:bad3
echo FAIL level 3: a missing configuration file
set failed=1
:next3

rem A device's name is no configuration file: NUL is never read as an empty
rem one, nor a port until the run is stopped.
cfgfan.exe -o DEV1.CFG NUL D:\BBS\NODE 3
if errorlevel 4 goto bad3d
if not errorlevel 3 goto bad3d
cfgfan.exe -o DEV1.CFG COM1.CFG D:\BBS\NODE 3
if errorlevel 4 goto bad3d
if not errorlevel 3 goto bad3d
if exist DEV2.CFG goto bad3d
echo PASS level 3: a device named as the configuration file
goto next3d
:bad3d
echo FAIL level 3: a device named as the configuration file
set failed=1
:next3d

attrib +r RO2.CFG
cfgfan.exe RO1.CFG D:\BBS\NODE 3
if errorlevel 5 goto bad4
if not errorlevel 4 goto bad4
echo PASS level 4: a read-only node file
goto next4
:bad4
echo FAIL level 4: a read-only node file
set failed=1
:next4

cfgfan.exe NOTMPL1.CFG D:\BBS\NODE 4
if errorlevel 6 goto bad5
if not errorlevel 5 goto bad5
echo PASS level 5: the template is not in the file
goto next5
:bad5
echo FAIL level 5: the template is not in the file
set failed=1
:next5

rem Quoting: a template with a blank in it must arrive as one argument.
cfgfan.exe SPACE1.CFG "C:\MY BBS\NODE" 2
if errorlevel 1 goto badq1
if not exist SPACE2.CFG goto badq1
echo PASS quoting: a template with a blank in quotes
goto nextq1
:badq1
echo FAIL quoting: a template with a blank in quotes
set failed=1
:nextq1

rem A quote in the middle of a word is removed: the template is D:\BBS\NODE.
cfgfan.exe MID1.CFG D:\BBS\N"OD"E 2
if errorlevel 1 goto badq2
if not exist MID2.CFG goto badq2
echo PASS quoting: a quote in the middle of a word
goto nextq2
:badq2
echo FAIL quoting: a quote in the middle of a word
set failed=1
:nextq2

rem A backslash before a quote makes the quote part of the word.
cfgfan.exe QUOTE1.CFG say\"hi 2
if errorlevel 1 goto badq4
if not exist QUOTE2.CFG goto badq4
echo PASS quoting: a backslash before a quote
goto nextq4
:badq4
echo FAIL quoting: a backslash before a quote
set failed=1
:nextq4

rem Three empty arguments are three arguments: the count reads as 0.
cfgfan.exe "" "" ""
if errorlevel 3 goto badq3
if not errorlevel 2 goto badq3
echo PASS quoting: empty arguments
goto nextq3
:badq3
echo FAIL quoting: empty arguments
set failed=1
:nextq3

rem The source under another name, a hard link made here, is never written.
mklink /H LINK3.CFG LINK1.CFG > nul
cfgfan.exe LINK1.CFG D:\BBS\NODE 3
if errorlevel 5 goto badl
if not errorlevel 4 goto badl
echo PASS level 4: a hard link to the configuration file
goto nextl
:badl
echo FAIL level 4: a hard link to the configuration file
set failed=1
:nextl

rem A replaced node file keeps its attributes; no temporary file stays.
attrib +h HID2.CFG
cfgfan.exe HID1.CFG D:\BBS\NODE 2
if errorlevel 1 goto badh
dir /a:h /b HID2.CFG > nul 2> nul
if errorlevel 1 goto badh
dir /a /b | find ".cfgfan-" > nul
if not errorlevel 1 goto badh
echo PASS replacement: attributes kept, nothing left behind
goto nexth
:badh
echo FAIL replacement: attributes kept, nothing left behind
set failed=1
:nexth

rem A -l list that a batch file's %1 cut at its first comma is refused;
rem quoted where the batch file is called, it arrives whole.
call FAN.BAT C:\KWORK1,C:\KWORK2,D:\KWORK3,D:\KWORK4
if not errorlevel 1 goto badk
if errorlevel 2 goto badk
if exist KMAIL3.CNF goto badk
call FAN.BAT "C:\KWORK1,C:\KWORK2,D:\KWORK3,D:\KWORK4"
if errorlevel 1 goto badk
echo PASS level 1: a list cut at its comma, then quoted
goto nextk
:badk
echo FAIL level 1: a list cut at its comma, then quoted
set failed=1
:nextk

rem Node 1's own file named with -o in another letter case is passed over.
cfgfan.exe -o node1.cfg NODE1.CFG D:\BBS\NODE 3
if errorlevel 1 goto bado
echo PASS level 0: node 1's own file named in another case
goto nexto
:bado
echo FAIL level 0: node 1's own file named in another case
set failed=1
:nexto

rem A \\?\ path to the configuration file names its node files too.
cfgfan.exe -n \\?\%CD%\QPATH1.CFG D:\BBS\NODE 3
if errorlevel 1 goto badq
cfgfan.exe \\?\%CD%\QPATH1.CFG D:\BBS\NODE 3
if errorlevel 1 goto badq
if not exist QPATH3.CFG goto badq
echo PASS level 0: a \\?\ path
goto nextq
:badq
echo FAIL level 0: a \\?\ path
set failed=1
:nextq

rem A quoted path ending in a backslash keeps its quote: a hint says so.
cfgfan.exe -n NODE1.CFG "D:\BBS\NODE\" 3 > nul 2> hint.txt
if not errorlevel 1 goto badt
if errorlevel 2 goto badt
find "Put the backslash after the closing quote" hint.txt > nul
if errorlevel 1 goto badt
echo PASS level 1: the quoting trap, with its hint
goto nextt
:badt
echo FAIL level 1: the quoting trap, with its hint
set failed=1
:nextt

rem A read-only node 1: its node files are written, and again the next time.
attrib +r RONE1.CFG
cfgfan.exe RONE1.CFG D:\BBS\NODE 3
if errorlevel 1 goto badr1
cfgfan.exe RONE1.CFG D:\BBS\NODE 3
if errorlevel 1 goto badr1
echo PASS level 0: a read-only node 1, twice
goto nextr1
:badr1
echo FAIL level 0: a read-only node 1, twice
set failed=1
:nextr1

if "%failed%"=="0" echo ALL PASSED
if not "%failed%"=="0" exit /b 1
exit /b 0
