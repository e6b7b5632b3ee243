// The station's dashboard: the slots and totals as the station's event stream tells them.
// Read-only: it only listens. Text goes in as text, never as markup: slot names and
// causes come from devices and files.
'use strict';

(() => {
  const slotsBox = document.getElementById('slots');
  const noSlots = document.getElementById('no-slots');
  const connection = document.getElementById('connection');
  const cards = new Map(); // slot name -> its card's parts
  const byName = new Intl.Collator('en', { numeric: true });

  function setConnection(state, text) {
    document.body.dataset.connection = state;
    connection.textContent = text;
  }

  function element(tag, className, parent) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (parent) parent.appendChild(made);
    return made;
  }

  function card(name) {
    let parts = cards.get(name);
    if (parts) return parts;
    const box = element('article', 'slot');
    box.dataset.slot = name;
    element('p', 'name', box).textContent = name;
    parts = {
      box,
      state: element('p', 'state', box),
      detail: element('p', 'detail', box),
      fill: element('div', '', element('div', 'bar', box)),
      waiting: element('p', 'waiting', box),
    };
    cards.set(name, parts);
    // In the station's order (by name, numbers by value: sim#2 before sim#10), wherever a
    // new one falls.
    const after = [...cards.keys()]
      .sort(byName.compare)
      .find((other) => byName.compare(other, name) > 0);
    slotsBox.insertBefore(box, after ? cards.get(after).box : null);
    return parts;
  }

  function showSlot(slot) {
    const parts = card(slot.slot);
    parts.box.dataset.state = slot.state;
    let state = 'idle';
    let detail = '';
    if (slot.state === 'passed') {
      state = 'PASS';
    } else if (slot.state === 'failed') {
      state = 'FAIL';
      detail = slot.cause;
    } else if (slot.state === 'not_logged') {
      state = 'NOT LOGGED';
      detail = slot.cause;
    } else if (slot.state === 'flashing') {
      const percent = slot.bytes_total ? Math.floor((100 * slot.bytes_done) / slot.bytes_total) : 0;
      state = percent + ' %';
      detail = slot.phase;
      parts.fill.style.width = percent + '%';
    }
    parts.state.textContent = state;
    parts.detail.textContent = detail;
    // A failure nobody has acknowledged at the station yet, also while the slot's next
    // board runs. Only the station acknowledges it: the page shows it.
    const waiting = slot.failure_waiting;
    parts.box.dataset.waiting = waiting ? 'yes' : 'no';
    parts.waiting.hidden = !waiting || (slot.state === 'failed' && waiting.count === 1);
    parts.waiting.textContent = waiting
      ? (waiting.count > 1 ? waiting.count + ' failures' : 'Failure') +
        (waiting.serial ? ' of ' + waiting.serial : '') + ' not acknowledged: ' + waiting.cause
      : '';
  }

  function show(status) {
    document.getElementById('station').textContent =
      status.firmware + (status.host ? ' on ' + status.host : '');
    const totals = status.totals;
    document.getElementById('units').textContent = totals.units;
    document.getElementById('passed').textContent = totals.passed;
    document.getElementById('failed').textContent = totals.failed;
    document.getElementById('yield').textContent =
      totals.yield_percent === null ? '–' : totals.yield_percent.toFixed(1) + ' %';
    document.getElementById('rate').textContent =
      totals.units ? Math.round(totals.units_per_hour).toString() : '–';
    const halted = document.getElementById('halted');
    halted.hidden = !status.halted;
    halted.textContent = status.halted ? 'Taking no more boards: ' + status.halted : '';
    const waiting = document.getElementById('waiting');
    waiting.hidden = !status.failures_waiting;
    waiting.textContent = status.failures_waiting
      ? status.failures_waiting +
        (status.failures_waiting === 1 ? ' failure waits' : ' failures wait') +
        ' to be acknowledged at the station'
      : '';
    status.slots.forEach(showSlot);
    noSlots.hidden = status.slots.length > 0;
    document.body.dataset.units = totals.units;
  }

  const events = new EventSource('/events');
  events.addEventListener('open', () => setConnection('live', 'Live'));
  events.addEventListener('status', (event) => show(JSON.parse(event.data)));
  events.addEventListener('stopped', () => {
    events.close();
    setConnection('stopped', 'Station stopped');
  });
  events.addEventListener('error', () => {
    if (document.body.dataset.connection !== 'stopped') {
      setConnection('lost', 'Connection lost: retrying…');
    }
  });
})();
