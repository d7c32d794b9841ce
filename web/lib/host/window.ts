// Commands on the window this page runs in.
import { currentWindowLabel, invoke } from './core';

function windowCommand(command: string): Promise<void> {
	return invoke<void>(`plugin:window|${command}`, { label: currentWindowLabel() });
}

/** Closes the window; the host ends the process with its last window. */
export function close(): Promise<void> {
	return windowCommand('close');
}

export function hide(): Promise<void> {
	return windowCommand('hide');
}

export function show(): Promise<void> {
	return windowCommand('show');
}

/** Starts moving the window with the pointer; call it from a mouse-down handler. */
export function startDragging(): Promise<void> {
	return windowCommand('start_dragging');
}
