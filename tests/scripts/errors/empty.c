// check-fails

