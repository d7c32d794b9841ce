// The application's process.
import { invoke } from './core';

/**
 * Starts the application anew with the same arguments; the running instance ends, so a successful call never
 * settles.
 */
export function relaunch(): Promise<void> {
	return invoke<void>('plugin:process|restart');
}
