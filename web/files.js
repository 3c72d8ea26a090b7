// @ts-check
// Save and Open: the core names and encodes the file Save writes and reads
// a file opened or dropped; the page hands bytes to the browser and back.
import { $, ask, page, showDocument, tell, withCore } from './state.js';
import { showGrid, values } from './grid.js';

function download(name, data) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A file's bytes from `from` up to `upTo`, a slice at a time, each handed
// to `take(piece, at)` before the next is read; false once `still()` is not.
const slice = 1 << 20;
async function readSlices(file, upTo, take, still = () => true) {
  for (let at = 0; at < upTo; at += slice) {
    const piece = new Uint8Array(await file.slice(at, Math.min(upTo, at + slice)).arrayBuffer());
    if (!still()) return false;
    const taken = take(piece, at);
    if (taken === false) return false;
  }
  return true;
}

// "Keep the firmware": the production file read again, with the new block.
async function saveIntoProduction(production, row, bytes, texts, name) {
  const { file: source, name: sourceName, firmware } = production;
  let file;
  try {
    file = await page.core.saveInto(source.size, (put) => readSlices(source, source.size, put),
      row, bytes, texts, name, { name: sourceName, firmware });
  } catch (error) {
    if (error.name === 'CoreFault') throw error;
    return { error: `Nothing was saved: ${sourceName} could not be read again (${error.message}). ` +
      'Open it again, or save the option bytes alone.' };
  }
  return file ?? { error: `Nothing was saved: ${sourceName} (${source.size} bytes) is too big for this browser to ` +
    'keep its firmware. Save the option bytes alone, and put them into the file with korvex-ob merge --replace.' };
}

// What is saved is what the page showed at the Save, also when the core
// starts only after it. Under the name of a file opened that holds firmware,
// the app's question comes first: keep the firmware (the whole file with the
// new block) or the option bytes alone (under a name of their own).
export function save() {
  const [row, bytes, texts, type, name, production] =
    [page.row, page.bytes, values(), $('type').value, $('name').value, page.production];
  withCore(async () => {
    const more = production ? { production: { name: production.name, firmware: production.firmware } } : {};
    let file = page.core.save(row, bytes, texts, type, name, more);
    let kept = false;
    if (file.question) {
      const how = await ask(file.question);
      if (how === 'cancel') return;
      kept = how === 'keep';
      file = kept ? await saveIntoProduction(production, row, bytes, texts, name)
        : page.core.save(row, bytes, texts, type, name, { ...more, how: 'optionBytesOnly' });
    }
    if (file.error) {
      tell(file.error);
      return;
    }
    // The saved file is shown before the download starts: a browser may run
    // other work while it starts one (WebKitGTK does), and what it shows
    // then is already the name saved under. Saved elsewhere than into the
    // production file, the grid's file is no longer it.
    if (page.row === row && page.bytes === bytes) {
      page.bytes = page.core.encode(row, bytes, texts).bytes;
      showDocument(file.document);
      if (!kept) page.production = null;
    }
    download(file.name, file.data);
  }, { refused: 'Nothing was saved' });
}

// A file is read in slices, each handed to the core before the next is
// read, so that no file of any size holds the page up; a .bin only as far
// as the core asks (it is judged by its size). A later Open drops this one.
let opening = 0;

async function readInto(file, upTo, still) {
  let refusal = {};
  await readSlices(file, upTo, (piece) => {
    const fed = page.core.openFeed(piece);
    if (fed.error) refusal = fed;
    return !fed.error;
  }, still);
  return refusal;
}

async function openFile(file) {
  const token = ++opening;
  const still = () => token === opening;
  const begun = page.core.openBegin(file.name);
  if (begun.error) {
    tell(begun.error);
    return;
  }
  let read;
  try {
    read = await readInto(file, begun.read === null ? file.size : Math.min(file.size, begun.read), still);
  } catch (error) {
    if (error.name === 'CoreFault') throw error;
    if (still()) tell(page.core.unreadable(file.name, error.message).error);
    return;
  }
  if (!still()) return;
  if (read.error) {
    tell(read.error);
    return;
  }
  const opened = page.core.openEnd($('model').selectedIndex, true, file.size);
  if (opened.error) {
    tell(opened.error);
    return;
  }
  showGrid(opened);
  showDocument(opened.document);
  page.production = opened.firmware > 0 ? { file, name: file.name, firmware: opened.firmware } : null;
  if (opened.notice) tell(opened.notice.text, opened.notice.warning ? 'warning' : 'info');
}

// A folder comes as a file that cannot be read.
function isFolder(items) {
  const entry = items && items[0] && items[0].webkitGetAsEntry ? items[0].webkitGetAsEntry() : null;
  return Boolean(entry && entry.isDirectory);
}

function openDropped(folder, files) {
  if (files.length !== 1) {
    const refusal = page.core.dropped(Array.from(files, (f) => f.name));
    if (refusal.error) tell(refusal.error);
    return;
  }
  if (folder) tell(page.core.unreadable(files[0].name, '', true).error);
  else return openFile(files[0]);
}

// Open by the button, Ctrl+O (wired by the page) or a drop.
export function wireFiles() {
  $('save').addEventListener('click', save);
  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', () => {
    const input = $('file');
    if (input.files.length === 1) {
      const file = input.files[0];
      withCore(() => openFile(file), { replacesGrid: true, refused: 'The file was not opened' });
    }
    input.value = '';
  });
  document.addEventListener('dragover', (e) => { e.preventDefault(); e.dataTransfer.dropEffect = 'copy'; });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (!e.dataTransfer.files.length) return;
    // A folder is known only while the drop is handled.
    const files = Array.from(e.dataTransfer.files);
    const folder = isFolder(e.dataTransfer.items);
    withCore(() => openDropped(folder, files), { replacesGrid: true, refused: 'The file was not opened' });
  });
}
