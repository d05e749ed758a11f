; Harbour Lights BBS: the door kit's control file for node 1
BBSName=Harbour Lights BBS
DropFile=C:\BBS\NODE3\DORINFO3.DEF
TimeLimit=60