; Harbour Lights BBS: the door kit's control file for node 1
BBSName=Harbour Lights BBS
DropFile=C:\BBS\NODE1\DORINFO1.DEF
TimeLimit=60
