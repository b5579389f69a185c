// The engine's SAN against chessops, the rules library of a large chess site.
//
//   node tools/chessops/san_check.mjs TABLE
//
// TABLE has one position a line: a FEN, a tab, then every legal move of the
// position as "uci san" pairs separated by ';', castling written as the king
// taking its rook (chessops' own form), as the engine's test writes it
// (tests/chess/san_test.cpp). For each position, the legal moves and the SAN
// of each must be exactly chessops': the same set of moves, the same text.
// Exits 1 and names the first differences when they are not.
import { readFileSync } from 'node:fs';
import { Chess } from 'chessops/chess';
import { parseFen } from 'chessops/fen';
import { makeSan } from 'chessops/san';
import { makeUci, squareRank } from 'chessops/util';

const lines = readFileSync(process.argv[2], 'utf8').split('\n').filter(l => l.length > 0);
const problems = [];
let moves = 0;
for (const line of lines) {
  const [fen, list] = line.split('\t');
  const setup = parseFen(fen);
  if (setup.isErr) { problems.push(`${fen}: chessops refuses the FEN: ${setup.error.message}`); continue; }
  const pos = Chess.fromSetup(setup.value);
  if (pos.isErr) { problems.push(`${fen}: chessops refuses the position: ${pos.error.message}`); continue; }
  const theirs = new Map();
  for (const [from, dests] of pos.value.allDests()) {
    for (const to of dests) {
      const piece = pos.value.board.get(from);
      const promotes = piece.role === 'pawn' && (squareRank(to) === 0 || squareRank(to) === 7);
      for (const promotion of promotes ? ['queen', 'rook', 'bishop', 'knight'] : [undefined]) {
        const move = { from, to, promotion };
        theirs.set(makeUci(move), makeSan(pos.value, move));
      }
    }
  }
  const ours = new Map((list ?? '').split(';').filter(p => p).map(p => p.split(' ')));
  moves += ours.size;
  for (const [uci, san] of ours) {
    if (!theirs.has(uci)) problems.push(`${fen}: ${uci} (${san}) is no legal move for chessops`);
    else if (theirs.get(uci) !== san) problems.push(`${fen}: ${uci} is ${san}, chessops writes ${theirs.get(uci)}`);
  }
  for (const [uci, san] of theirs)
    if (!ours.has(uci)) problems.push(`${fen}: the legal move ${uci} (${san}) is missing`);
}
if (problems.length > 0) {
  console.error(`${problems.length} differences from chessops:`);
  for (const p of problems.slice(0, 20)) console.error('  ' + p);
  process.exit(1);
}
console.log(`${lines.length} positions, ${moves} moves: SAN as chessops writes it`);
