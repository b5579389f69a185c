// An annotated PGN as chessops, the rules library of a large chess site,
// reads it.
//
//   node tools/chessops/pgn_check.mjs ANNOTATED.pgn EXPECTED.json
//
// EXPECTED.json holds what the games must be, as the engine's test read them
// from its input (tests/analysis/analyse_test.cpp): per game, its tags (name
// and value pairs), its main line in UCI (castling as the king taking its
// rook) and its result. The file must give the same games: every tag with
// its value, the same moves and result; every move of every variation legal,
// in the SAN chessops itself writes; each main-line move with an [%eval]
// (but a mating one). Exits 1 and names what differs.
import { readFileSync } from 'node:fs';
import { parsePgn, startingPosition, parseComment, walk } from 'chessops/pgn';
import { parseSan, makeSan } from 'chessops/san';
import { makeUci } from 'chessops/util';

const games = parsePgn(readFileSync(process.argv[2], 'utf8'));
const expected = JSON.parse(readFileSync(process.argv[3], 'utf8'));
const problems = [];
if (games.length !== expected.length) problems.push(`${games.length} games read, ${expected.length} expected`);

games.forEach((game, i) => {
  const want = expected[i];
  if (!want) return;
  const where = `game ${i + 1}`;
  for (const [name, value] of want.tags) {
    if (game.headers.get(name) !== value)
      problems.push(`${where}: tag ${name} is ${JSON.stringify(game.headers.get(name))}, not ${JSON.stringify(value)}`);
  }
  if (game.headers.get('Result') !== want.result)
    problems.push(`${where}: result ${game.headers.get('Result')}, not ${want.result}`);
  const start = startingPosition(game.headers);
  if (start.isErr) { problems.push(`${where}: no starting position: ${start.error.message}`); return; }

  // The main line.
  const pos = start.value.clone();
  const line = [];
  for (const node of game.moves.mainlineNodes()) {
    const move = parseSan(pos, node.data.san);
    if (!move) { problems.push(`${where}: main line move ${node.data.san} is not legal`); return; }
    if (makeSan(pos, move) !== node.data.san)
      problems.push(`${where}: ${node.data.san} is written ${makeSan(pos, move)} by chessops`);
    line.push(makeUci(move));
    pos.play(move);
    const mates = node.data.san.endsWith('#');
    const evals = (node.data.comments ?? []).map(c => parseComment(c).evaluation).filter(e => e);
    if (!mates && evals.length !== 1) problems.push(`${where}: ${node.data.san} has ${evals.length} [%eval]`);
  }
  if (line.join(' ') !== want.moves.join(' '))
    problems.push(`${where}: main line\n    ${line.join(' ')}\n  expected\n    ${want.moves.join(' ')}`);

  // Every move of every variation.
  const ctx = start.value.clone();
  walk(game.moves, ctx, (p, data) => {
    const move = parseSan(p, data.san);
    if (!move) { problems.push(`${where}: ${data.san} is not legal where it stands`); return false; }
    if (makeSan(p, move) !== data.san) problems.push(`${where}: ${data.san} is written ${makeSan(p, move)} by chessops`);
    p.play(move);
  });
});

if (problems.length > 0) {
  console.error(`${problems.length} problems:`);
  for (const p of problems.slice(0, 30)) console.error('  ' + p);
  process.exit(1);
}
console.log(`${games.length} games read back by chessops as they were`);
