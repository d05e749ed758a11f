// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// Whole runs for the per-node values that are not the node's number in
// decimal: lists of every node's text (-l), numbers that count up from node
// 1's (-b), and hexadecimal numbers (-x), alone and with -a, -o, -z, -k and
// the dry run.
#include <gtest/gtest.h>

#include <filesystem>

#include "expected_output.h"
#include "run_binary.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Rows in the tables below fill these fields by position, and out and err default to empty so that
// a plain row can stop after expected. Most fields are strings, so a field added or moved in the
// middle would shift the values of existing rows into their neighbours, often without a compile
// error.
struct ValueCase {
  std::string what;
  std::string config, text;        // the configuration file and its bytes
  std::vector<std::string> args;   // the whole command line
  // In these tables 1 goes with a list that is refused, and 5 with a template found nowhere or a
  // count that falls below 0.
  int status;
  // One node file stands for the whole run; the other nodes' files are not looked at. An empty
  // node skips the check.
  std::string node, expected;      // a node file and its bytes ("" when written nowhere)
  // The two are held to different rules: out may be a part of standard output, while err must be
  // all of standard error, down to the last line break. A row that leaves err out therefore
  // demands silence.
  std::string out = "", err = "";  // lines that standard output and error hold
};

// Each row gets a scratch folder of its own, so a node file from one row cannot upset the next
// row's check that none was written. The checks are EXPECT, not ASSERT: a failing row is reported
// under its what and the rest still run.
void runCases(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    ScratchDir dir;
    writeFile(dir / c.config, c.text);
    // The run starts inside the scratch folder, so rows name files without a path and the expected
    // messages can quote those bare names.
    const RunResult r = runBinary(dir.path, c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    if (!c.node.empty()) {
      if (c.expected.empty())
        EXPECT_FALSE(fs::exists(dir / c.node)) << c.what;
      else
        EXPECT_EQ(readFile(dir / c.node), c.expected) << c.what;
    }
    // An empty out is found at position 0 of whatever was printed, so rows without one accept all
    // output.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\n" << r.out;
    if (c.err.empty())
      EXPECT_EQ(r.err, "") << c.what;
    else
      EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(Values, ListsGiveEachNodeItsText) {
  const std::string drives = "C:\\KWORK1,C:\\KWORK2,D:\\KWORK3,D:\\KWORK4";
  runCases({
      {"a list for -t", "DOOR1.CFG", "Path=C:\\BBS\\NODE1\r\nPort=COM1",
       {"-l", "-t", "COM1,COM2,COM3", "DOOR1.CFG", "C:\\BBS\\NODE", "3"}, 0, "DOOR3.CFG",
       "Path=C:\\BBS\\NODE3\r\nPort=COM3"},
      {"a text that ends in a digit, never before another", "DOOR1.CFG", "Port=COM10\r\nAlt=COM1",
       {"-l", "DOOR1.CFG", "COM1,COM2,COM3", "3"}, 0, "DOOR3.CFG", "Port=COM10\r\nAlt=COM3"},
      {"the last line, with a note for the other", "K1.CNF", "W=C:\\KWORK1\r\nI=C:\\KWORK1\\IN",
       {"-l", "K1.CNF", drives, "4"}, 0, "K3.CNF", "W=C:\\KWORK1\r\nI=D:\\KWORK3\\IN",
       "Note: Line 1 also has the list text C:\\KWORK1; -a changes it too.\n"},
      {"a list's text twice on the line that changes", "K1.CNF", "W=C:\\KWORK1;C:\\KWORK1",
       {"-l", "K1.CNF", drives, "4"}, 0, "K3.CNF", "W=D:\\KWORK3;C:\\KWORK1",
       "Note: Line 1 has the list text C:\\KWORK1 again; -a changes it too.\n"},
      {"every line with -a", "K1.CNF", "W=C:\\KWORK1\r\nI=C:\\KWORK1\\IN",
       {"-l", "-a", "K1.CNF", drives, "4"}, 0, "K3.CNF", "W=D:\\KWORK3\r\nI=D:\\KWORK3\\IN"},
      {"found loosely", "K1.CNF", "W=c:\\kwork1", {"-l", "K1.CNF", drives, "4"}, 0, "K4.CNF",
       "W=D:\\KWORK4"},
      {"the file's own node is node 2", "K2.CNF", "W=C:\\KWORK2", {"-l", "K2.CNF", drives, "4"}, 0,
       "K1.CNF", "W=C:\\KWORK1"},
      {"with -o every node, node 1's text found", "SETUP.SR", "W=C:\\KWORK1",
       {"-l", "-o", "setup.1", "SETUP.SR", drives, "4"}, 0, "setup.3", "W=D:\\KWORK3"},
      {"a dry run shows the line", "K1.CNF", "W=C:\\KWORK1", {"-ln", "K1.CNF", drives, "4"}, 0,
       "K3.CNF", "", "Line 1: W=C:\\KWORK1\n  node 2: W=C:\\KWORK2\n  node 4: W=D:\\KWORK4\nWould write K2.CNF\n"},
      {"without -l a comma is text", "DOOR1.CFG", "P=A,B1", {"DOOR1.CFG", "A,B", "2"}, 0, "DOOR2.CFG",
       "P=A,B2"},
      {"too few texts", "K1.CNF", "W=C:\\KWORK1", {"-l", "K1.CNF", "A,B,C", "4"}, 1, "K2.CNF", "", "",
       "ERROR: The template list holds 3 texts for 4 nodes.\nSpecified: A,B,C\n"},
      {"too many texts", "K1.CNF", "W=C:\\KWORK1", {"-l", "K1.CNF", "A,B,C", "2"}, 1, "K2.CNF", "", "",
       "ERROR: The template list holds 3 texts for 2 nodes.\nSpecified: A,B,C\n"},
      {"a text for every node up to the file's own", "K5.CNF", "W=A5", {"-l", "K5.CNF", "A1,A2,A3", "3"},
       1, "K2.CNF", "", "", "ERROR: The template list holds 3 texts for 5 nodes.\nSpecified: A1,A2,A3\n"},
      {"an empty text", "K1.CNF", "W=C:\\KWORK1", {"-l", "K1.CNF", "A,,C", "3"}, 1, "K2.CNF", "", "",
       "ERROR: The template list holds an empty text.\nSpecified: A,,C\n"},
      {"node 0's file has no text in a list", "K0.CNF", "W=A0", {"-l", "K0.CNF", "A1,A2,A3", "3"}, 1, "K2.CNF", "",
       "", "ERROR: The template list holds no text for node 0's file.\nSpecified: A1,A2,A3\n"},
      {"a text with a line break", "K1.CNF", "W=A1", {"-l", "K1.CNF", "A1,A2\nB,A3", "3"}, 1, "K2.CNF", "", "",
       "ERROR: The template list holds a line break.\nSpecified: A1,A2\nB,A3\n"},
      {"a list a batch file cut at its first comma", "K1.CNF", "W=C:\\KWORK1", {"-l", "K1.CNF", "C:\\KWORK1", "4"},
       1, "K3.CNF", "", "",
       "ERROR: Option -l is given, but no template is a list (none holds a comma).\nSpecified: C:\\KWORK1\n"
       "Hint: A batch file's %1 ends at the first comma of what it was given: quote the list where the batch file "
       "is called (\"C:\\KWORK1,C:\\KWORK2\").\n"},
      {"a plain template beside a list stays plain", "D1.CFG", "P=C:\\BBS\\NODE1\r\nPort=COM3",
       {"-l", "-t", "COM3,COM4,COM5", "D1.CFG", "C:\\BBS\\NODE", "3"}, 0, "D3.CFG",
       "P=C:\\BBS\\NODE3\r\nPort=COM5"},
      {"the own text nowhere", "K1.CNF", "W=C:\\KWORK1", {"-l", "K1.CNF", "X1,X2", "2"}, 5, "K2.CNF", "",
       " Read K1.CNF\n-----\n", "Error: The node path template was not found in the file!\n"},
  });
}

// Node n gets the number found plus n minus the file's own node. Port 5 in D3.CFG gives node 1 5 -
// 2 = 3, while SerialPort 1 there would give -1, so the run stops and D1.CFG is not written. The
// 20-digit Id is beyond 64 bits, so the sum cannot be done in a built-in 64-bit integer.
TEST(Values, CountingUpFromNodeOnesNumbers) {
  // Each place counts from its own number: with -a, 5 and 10 become 7 and 12 for node 3. In the
  // row with a list, only the -t argument holds commas; the template without any stays a prefix
  // whose number counts up.
  runCases({
      {"a base plus the node", "T1.CONF", "[t1]\ncmd=x -v 7001 -p 8001",
       {"-b", "-k", "-t", "-v ", "-t", "-p ", "T1.CONF", "[t", "9"}, 0, "T3.CONF", "[t3]\ncmd=x -v 7003 -p 8003",
       "Note: Line 2 counts up from 7001: node 9 gets 7009.\nNote: Line 2 counts up from 8001: node 9 gets 8009.\n"},
      {"node minus one", "D1.CFG", "P=C:\\BBS\\NODE1\r\nSerialPort 0",
       {"-b", "-t", "SerialPort ", "D1.CFG", "C:\\BBS\\NODE", "4"}, 0, "D4.CFG",
       "P=C:\\BBS\\NODE4\r\nSerialPort 3"},
      {"the own number is the node's, as ever", "D1.CFG", "P=C:\\BBS\\NODE1", {"-b", "D1.CFG", "C:\\BBS\\NODE", "3"},
       0, "D3.CFG", "P=C:\\BBS\\NODE3"},
      {"-z keeps the width", "D1.CFG", "Port=007001", {"-b", "-z", "D1.CFG", "Port=", "3"}, 0, "D3.CFG",
       "Port=007003"},
      {"without -z no zeros", "D1.CFG", "Port=007001", {"-b", "D1.CFG", "Port=", "3"}, 0, "D3.CFG", "Port=7003"},
      {"digits of any length", "D1.CFG", "Id=99999999999999999999", {"-b", "D1.CFG", "Id=", "3"}, 0, "D3.CFG",
       "Id=100000000000000000001"},
      {"every place with -a", "D1.CFG", "A=5\r\nA=10", {"-b", "-a", "D1.CFG", "A=", "3"}, 0, "D3.CFG",
       "A=7\r\nA=12"},
      {"from node 3's file, down to node 1", "D3.CFG", "Port 5", {"-b", "D3.CFG", "Port ", "4"}, 0, "D1.CFG",
       "Port 3"},
      {"below 0 for node 1", "D3.CFG", "P=C:\\BBS\\NODE3\r\nSerialPort 1",
       {"-b", "-t", "SerialPort ", "D3.CFG", "C:\\BBS\\NODE", "4"}, 5, "D1.CFG", "", " Read D3.CFG\n-----\n",
       "Error: Counting up from 1 on line 2 gives node 1 a number below 0!\n"},
      {"with a list", "D1.CFG", "SerialPort 0\r\nPortAddress 3F8",
       {"-b", "-l", "-t", "PortAddress 3F8,PortAddress 2F8,PortAddress 3E8", "D1.CFG", "SerialPort ", "3"}, 0,
       "D3.CFG", "SerialPort 2\r\nPortAddress 3E8"},
  });
}

// Only the number in the text turns hexadecimal; file names and the node count stay decimal, so
// d16.cfg holds node10. The letters' case follows the place, and a mixed one becomes capitals: 0aB
// plus 1 is AC, its leading zero dropped without -z.
TEST(Values, HexadecimalNumbers) {
  // In the -t row just the 1 of Port=1a is the number, so node 11 gets 11 with the a left behind
  // it.
  runCases({
      {"node 10 with -z", "d1.cfg", "tmp=/run/tmp/node01/", {"-x", "-z", "d1.cfg", "/run/tmp/node", "12"}, 0,
       "d10.cfg", "tmp=/run/tmp/node0a/"},
      {"without -z", "d1.cfg", "tmp=/run/tmp/node1/", {"-x", "d1.cfg", "/run/tmp/node", "17"}, 0, "d16.cfg",
       "tmp=/run/tmp/node10/"},
      {"capitals, as the place has them", "d10.cfg", "Dir=/tmp/NODE0A", {"-x", "-z", "d10.cfg", "/tmp/NODE", "12"},
       0, "d11.cfg", "Dir=/tmp/NODE0B"},
      {"letters alone are a number", "d10.cfg", "Dir=/tmp/nodea", {"-x", "d10.cfg", "/tmp/node", "12"}, 0,
       "d12.cfg", "Dir=/tmp/nodec"},
      {"-t stays decimal", "d1.cfg", "Dir=/tmp/node01\nPort=1a",
       {"-x", "-z", "-k", "-t", "Port=", "d1.cfg", "/tmp/node", "11"}, 0, "d11.cfg", "Dir=/tmp/node0b\nPort=11a"},
      {"counting up in hexadecimal", "d1.cfg", "Addr=3F8", {"-x", "-b", "d1.cfg", "Addr=", "3"}, 0, "d3.cfg",
       "Addr=3FA", "Note: Line 1 counts up from 3F8: node 3 gets 3FA.\n"},
      {"mixed case: capitals throughout", "d1.cfg", "X=/n/node0aB", {"-x", "-b", "d1.cfg", "/n/node", "2"}, 0,
       "d2.cfg", "X=/n/nodeAC", "Note: Line 1 counts up from 0aB: node 2 gets AC.\n"},
      {"the note shows the number as the file has it", "d1.cfg", "Dir=/tmp/node0f", {"-x", "d1.cfg", "/tmp/node", "2"},
       0, "d2.cfg", "Dir=/tmp/node2", "Note: The number after the template on line 1 is 0f, but this is node 1's file.\n"},
  });
}

}  // namespace
